#pragma once

namespace nodvane {

// Compiled in, never changed at run time.
inline constexpr const char* kProductName = "Nodvane";
inline constexpr const char* kProgramName = "nodvane";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kDescription = "Keeps you from being marked away.";

}  // namespace nodvane
