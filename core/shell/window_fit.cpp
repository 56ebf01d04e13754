/*
 * Clamps each side separately, the minimum last: height 880 with 300 available and minimum 320
 * gives 320.
 */
#include "core/shell/window_fit.hpp"

#include <algorithm>

namespace nodvane {

WindowSize fit_inner_size(WindowSize defined, WindowSize minimum, WindowSize available) {
  return {std::max(std::min(defined.width, available.width), minimum.width),
          std::max(std::min(defined.height, available.height), minimum.height)};
}

}  // namespace nodvane
