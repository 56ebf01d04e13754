#include "core/shell/embedded_asset.hpp"

#include <brotli/decode.h>

namespace nodvane {

const EmbeddedAsset* find_asset(AssetTable assets, std::string_view request_path) {
  if (request_path == "/") {
    request_path = "/index.html";
  }
  for (const EmbeddedAsset& asset : assets) {
    if (asset.path == request_path) {
      return &asset;
    }
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string bytes(asset.original_size, '\0');
  std::size_t decoded_size = bytes.size();
  // The table records the original size, so one call into a buffer of exactly that size either
  // restores the whole file or reports the stream as damaged.
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &decoded_size,
                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.original_size) {
    return failure("the embedded file " + std::string(asset.path) + " is damaged");
  }
  return bytes;
}

}  // namespace nodvane
