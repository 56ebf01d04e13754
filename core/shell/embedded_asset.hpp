#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/support/result.hpp"

namespace nodvane {

// One file of a page compiled into the program, stored Brotli-compressed. The tables are
// generated at build time (tools/embed_assets.cmake) and live for the whole process.
struct EmbeddedAsset {
  std::string_view path;          // "/index.html", always with the leading slash
  std::string_view content_type;  // the full Content-Type value, charset included for text
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t original_size;
};

using AssetTable = std::span<const EmbeddedAsset>;

// The asset served for a request path: "/" stands for "/index.html". None when the table holds
// no such file; paths are matched exactly (no query, no fragment, no "..").
const EmbeddedAsset* find_asset(AssetTable assets, std::string_view request_path);

// The file's original bytes, or why they could not be restored.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace nodvane
