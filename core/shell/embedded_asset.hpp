#pragma once

#include <string>
#include <string_view>

#include "core/ports/embedded_asset.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// The asset served for a request path: "/" stands for "/index.html". None when the table holds
// no such file; paths are matched exactly (no query, no fragment, no "..").
const EmbeddedAsset* find_asset(AssetTable assets, std::string_view request_path);

// The file's original bytes, or why they could not be restored.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace nodvane
