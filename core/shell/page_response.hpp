#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shell/embedded_asset.hpp"

namespace nodvane {

// One answer of the app's scheme handler, ready for any web view's custom-scheme API.
struct PageResponse {
  int status = 0;
  std::string reason;
  // Content-Type, Content-Security-Policy and X-Content-Type-Options, in that order, on every
  // answer: a web view that is given explicit headers may ignore its own content-type setting.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The answer to a request of the web view for `uri`, whose path the web view reports as `path`
// (either may be missing): the embedded file when the URI belongs to the app's origin and the
// path names a file of `assets`, else 404; 500 when the stored file cannot be restored. Every
// answer carries the page's content security policy and forbids content-type sniffing.
PageResponse page_response(AssetTable assets, std::string_view content_security_policy,
                           std::optional<std::string_view> uri,
                           std::optional<std::string_view> path);

// The path of an app URI as the page server matches it: everything after the origin up to a
// query or fragment, undecoded. None for a URI outside the app's origin.
std::optional<std::string_view> app_uri_path(std::string_view uri);

}  // namespace nodvane
