// The page as compiled into the program: every file of ui/ that the web view can use is embedded,
// restores byte for byte from its Brotli form and carries the content type of its extension.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/shell/embedded_asset.hpp"
#include "core/shell/product_page.hpp"

namespace nodvane {
namespace {

namespace fs = std::filesystem;

const fs::path kPageDirectory = NODVANE_UI_DIR;

// Both directions of the comparison use this table: it gives the expected type of an embedded
// file, and its extensions decide which files on disk must be embedded. An embedded file with an
// extension not listed here makes at() throw, which fails the test, while a file on disk with such
// an extension is skipped.
const std::map<std::string, std::string> kContentTypes = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".svg", "image/svg+xml; charset=utf-8"},
    {".png", "image/png"},
    {".woff2", "font/woff2"},
};

// Binary mode keeps line endings as they are, since the result is compared byte for byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(EmbeddedPage, EveryFileRestoresExactlyWithItsContentType) {
  // With an empty table the loop below would check nothing and pass.
  ASSERT_FALSE(product_page_assets().empty());
  for (const EmbeddedAsset& asset : product_page_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    ASSERT_TRUE(asset.path.starts_with("/"));
    // The leading slash has to go, as joining an absolute path would replace the page directory:
    // "/index.html" becomes "index.html" under it.
    const fs::path source = kPageDirectory / fs::path(asset.path.substr(1));
    ASSERT_TRUE(fs::is_regular_file(source));

    Result<std::string> restored = decompress_asset(asset);
    ASSERT_TRUE(restored.ok()) << restored.error().message;
    EXPECT_EQ(restored.value(), read_file(source));
    EXPECT_EQ(asset.content_type, kContentTypes.at(source.extension().string()));
  }
}

TEST(EmbeddedPage, HoldsEveryServableFileOfThePageDirectory) {
  std::set<std::string> embedded;
  for (const EmbeddedAsset& asset : product_page_assets()) {
    embedded.emplace(asset.path);
  }
  for (const auto& entry : fs::recursive_directory_iterator(kPageDirectory)) {
    if (entry.is_regular_file() && kContentTypes.contains(entry.path().extension().string())) {
      // Builds the form the table uses, with forward slashes on every platform: js/a.js below the
      // page directory becomes "/js/a.js".
      const std::string path = "/" + fs::relative(entry.path(), kPageDirectory).generic_string();
      EXPECT_TRUE(embedded.contains(path)) << path;
    }
  }
  // Fails even when the loop found no files to compare.
  EXPECT_TRUE(embedded.contains("/index.html"));
}

TEST(EmbeddedPage, FindsFilesByExactRequestPath) {
  const AssetTable page = product_page_assets();
  const EmbeddedAsset* index = find_asset(page, "/index.html");
  ASSERT_NE(index, nullptr);
  // Compares pointers, so "/" must give the very same table entry.
  EXPECT_EQ(find_asset(page, "/"), index);

  // Near misses that a lookup which tidied paths or ignored case would wrongly accept.
  for (const char* unknown : {"", "index.html", "/index.html/", "/missing.txt", "/../index.html",
                              "/INDEX.HTML", "//index.html"}) {
    EXPECT_EQ(find_asset(page, unknown), nullptr) << unknown;
  }
}

TEST(EmbeddedPage, ReportsADamagedFileInsteadOfServingIt) {
  const EmbeddedAsset& original = *find_asset(product_page_assets(), "/index.html");
  EmbeddedAsset truncated = original;
  truncated.compressed_size = original.compressed_size / 2;
  EmbeddedAsset wrong_size = original;
  // The compressed data is intact here, so only a comparison with the recorded size can tell.
  wrong_size.original_size = original.original_size + 1;
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  EmbeddedAsset not_brotli = original;
  // The entry only points at these bytes, so the array must outlive the loop below.
  not_brotli.compressed = garbage;
  not_brotli.compressed_size = sizeof garbage;

  for (const EmbeddedAsset& damaged : {truncated, wrong_size, not_brotli}) {
    Result<std::string> restored = decompress_asset(damaged);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().message, "the embedded file /index.html is damaged");
  }
}

}  // namespace
}  // namespace nodvane
