// The answers of the app's scheme, shared by every shell host: the embedded files for the app's
// own origin, 404 for anything else, 500 for a file that cannot be restored, and the page's
// policy headers on every one of them.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>

#include "core/shell/page_response.hpp"
#include "core/shell/product_page.hpp"

namespace nodvane {
namespace {

// Handed to page_response and compared with the header that comes back, so the checks do not
// depend on the policy the app itself uses.
constexpr std::string_view kPolicy = "default-src 'self'";

// For looking a header up by name. The order is lost, a repeated name keeps a single value, and
// indexing a missing name gives an empty string, so the exact list is checked by
// expect_policy_headers instead.
std::map<std::string, std::string> header_map(const PageResponse& response) {
  return {response.headers.begin(), response.headers.end()};
}

void expect_policy_headers(const PageResponse& response, std::string_view content_type) {
  // Guards the indexing below. A failed ASSERT leaves only this helper, so the calling test
  // carries on after it.
  ASSERT_EQ(response.headers.size(), 3u);
  EXPECT_EQ(response.headers[0].first, "Content-Type");
  EXPECT_EQ(response.headers[0].second, content_type);
  EXPECT_EQ(response.headers[1].first, "Content-Security-Policy");
  EXPECT_EQ(response.headers[1].second, kPolicy);
  EXPECT_EQ(response.headers[2].first, "X-Content-Type-Options");
  EXPECT_EQ(response.headers[2].second, "nosniff");
}

TEST(PageResponse, ServesEveryEmbeddedFileOfTheAppsOrigin) {
  // Walks the built-in table itself, so a newly embedded file is covered without a change here.
  for (const EmbeddedAsset& asset : product_page_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    // The query stands in the URI but not in the path passed beside it, and the file must be
    // served all the same.
    const std::string uri = "nodvane://localhost" + std::string(asset.path) + "?v=1";
    const PageResponse response = page_response(product_page_assets(), kPolicy, uri, asset.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    // The table holds compressed bytes, so the body is compared with the restored file. Both sides
    // use the same decoder: this checks that the right file was chosen, not that the decoder is
    // correct.
    EXPECT_EQ(response.body, decompress_asset(asset).value());
    expect_policy_headers(response, asset.content_type);
  }
}

TEST(PageResponse, TheRootServesTheDocument) {
  const PageResponse root =
      page_response(product_page_assets(), kPolicy, "nodvane://localhost/", "/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(header_map(root)["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(root.body, decompress_asset(*find_asset(product_page_assets(), "/index.html")).value());
}

TEST(PageResponse, AnswersNotFoundWithThePolicyForEverythingElse) {
  // URI and path are separate arguments, so a row can make them disagree or leave one out. A path
  // that exists is not enough: the URI must be present and of the app's origin too. Names match
  // exactly, so neither "/INDEX.HTML" nor "/../index.html" reaches the document.
  const struct {
    std::optional<std::string_view> uri;
    std::optional<std::string_view> path;
  } cases[] = {
      {"nodvane://localhost/missing.js", "/missing.js"},
      {"nodvane://localhost/../index.html", "/../index.html"},
      {"nodvane://localhost/INDEX.HTML", "/INDEX.HTML"},
      // A path that exists, asked for by a URI of another origin.
      {"nodvane://elsewhere/index.html", "/index.html"},
      {"nodvane://localhost.example/index.html", "/index.html"},
      {"https://localhost/index.html", "/index.html"},
      {std::nullopt, "/index.html"},
      {"nodvane://localhost/index.html", std::nullopt},
  };
  for (const auto& [uri, path] : cases) {
    SCOPED_TRACE(std::string(uri.value_or("(none)")) + " " + std::string(path.value_or("(none)")));
    const PageResponse response = page_response(product_page_assets(), kPolicy, uri, path);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.reason, "Not Found");
    EXPECT_EQ(response.body, "Not Found");
    expect_policy_headers(response, "text/plain; charset=utf-8");
  }
}

TEST(PageResponse, AFileThatCannotBeRestoredIsAServerError) {
  // Not a Brotli stream of 32 bytes: the decoder fails or restores the wrong length.
  static constexpr std::array<unsigned char, 4> kDamaged = {0xFF, 0x00, 0x13, 0x37};
  // A table with one broken entry takes the place of the built-in one. The requested path matches
  // that entry, so the failure comes from restoring the file and not from looking it up.
  const EmbeddedAsset damaged[] = {
      {"/main.js", "text/javascript; charset=utf-8", kDamaged.data(), kDamaged.size(), 32},
  };
  const PageResponse response =
      page_response(damaged, kPolicy, "nodvane://localhost/main.js", "/main.js");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.reason, "Internal Server Error");
  EXPECT_EQ(response.body, "the embedded file /main.js is damaged");
  // The body is now an error message, so the type is plain text and not the JavaScript type of the
  // entry.
  expect_policy_headers(response, "text/plain; charset=utf-8");
}

TEST(AppUriPath, IsThePathBetweenTheOriginAndAQueryOrFragment) {
  // An empty path and no path are different answers: the bare origin gives "", a foreign origin
  // gives nullopt. The path ends at whichever of "?" and "#" comes first, so "/a#b?c" gives "/a".
  // Percent escapes stay undecoded, and a port makes it another origin.
  const struct {
    std::string_view uri;
    std::optional<std::string_view> path;
  } cases[] = {
      {"nodvane://localhost/index.html", "/index.html"},
      {"nodvane://localhost/", "/"},
      {"nodvane://localhost", ""},
      {"nodvane://localhost/fonts/inter.woff2?v=2#top", "/fonts/inter.woff2"},
      {"nodvane://localhost/a#b?c", "/a"},
      {"nodvane://localhost/%69ndex.html", "/%69ndex.html"},
      {"nodvane://localhost:80/index.html", std::nullopt},
      {"nodvane://other/index.html", std::nullopt},
      {"file:///index.html", std::nullopt},
  };
  for (const auto& [uri, path] : cases) {
    EXPECT_EQ(app_uri_path(uri), path) << uri;
  }
}

}  // namespace
}  // namespace nodvane
