#pragma once

// The X11 route: XTEST on the X display named by DISPLAY.

#include <memory>

#include "core/ports/key_synthesizer.hpp"
#include "core/support/result.hpp"

namespace nodvane::platform {

// Whether the X display can be opened and has XTEST. Each asking thread keeps its own connection.
bool x11_input_trusted();

// A synthesizer on a display connection of its own, for the calling thread only.
Result<std::unique_ptr<KeySynthesizer>> create_x11_key_synthesizer();

}  // namespace nodvane::platform
