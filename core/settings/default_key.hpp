#pragma once

#include <string_view>

namespace nodvane {

// The main key the default settings press, without modifiers. It differs by system: the build
// chooses its definition (core/settings/CMakeLists.txt), as it chooses the backends.
std::string_view default_key_name();

}  // namespace nodvane
