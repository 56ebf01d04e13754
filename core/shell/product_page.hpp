#pragma once

#include "core/shell/embedded_asset.hpp"

namespace nodvane {

// The page shown in the window: every file of ui/, compressed at build time (nodvane_page).
AssetTable product_page_assets();

}  // namespace nodvane
