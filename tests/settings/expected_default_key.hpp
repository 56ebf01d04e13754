#pragma once

#include <string>

namespace nodvane::test {

// The key the default settings must name on the system the tests are built for. It is stated
// here from the compiler's own platform macro, apart from the build's choice of definition, so
// that a build that picks the wrong one fails: on macOS F15 raises the display's brightness.
inline const std::string kExpectedDefaultKey =
#if defined(__APPLE__)
    "F18";
#else
    "F15";
#endif

}  // namespace nodvane::test
