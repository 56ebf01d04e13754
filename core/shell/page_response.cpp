/*
 * Answers a web view's page requests from the embedded assets. A request passes the origin check,
 * the asset lookup and decompression in turn, and the first step that fails picks the status.
 * Every outcome goes through one helper, so errors carry the same headers as pages.
 */
#include "core/shell/page_response.hpp"

#include "core/ports/shell_host.hpp"

namespace nodvane {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

PageResponse respond(std::string_view content_security_policy, int status, std::string reason,
                     std::string_view content_type, std::string body) {
  PageResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.headers = {
      {"Content-Type", std::string(content_type)},
      {"Content-Security-Policy", std::string(content_security_policy)},
      {"X-Content-Type-Options", "nosniff"},
  };
  response.body = std::move(body);
  return response;
}

}  // namespace

PageResponse page_response(AssetTable assets, std::string_view content_security_policy,
                           std::optional<std::string_view> uri,
                           std::optional<std::string_view> path) {
  // Both optionals are tested before *uri and *path are read, since dereferencing an empty one is
  // undefined.
  const EmbeddedAsset* asset =
      uri && path && platform::is_app_uri(*uri) ? find_asset(assets, *path) : nullptr;
  if (asset == nullptr) {
    return respond(content_security_policy, 404, "Not Found", kPlainText, "Not Found");
  }
  Result<std::string> bytes = decompress_asset(*asset);
  if (!bytes) {
    // The decompression error's message becomes the plain-text body.
    return respond(content_security_policy, 500, "Internal Server Error", kPlainText,
                   bytes.error().message);
  }
  return respond(content_security_policy, 200, "OK", asset->content_type, std::move(bytes).value());
}

std::optional<std::string_view> app_uri_path(std::string_view uri) {
  if (!platform::is_app_uri(uri)) {
    return std::nullopt;
  }
  // substr throws when the start lies past the end, so the origin check has to come first.
  const std::string_view rest = uri.substr(platform::kAppOrigin.size());
  // "/a.html?x=1#top" gives "/a.html"; with neither mark, find_first_of returns npos and the whole
  // rest is kept.
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace nodvane
