#pragma once

#include <cstddef>
#include <span>
#include <string_view>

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

}  // namespace nodvane
