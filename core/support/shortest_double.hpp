#pragma once

#include <string>

namespace nodvane {

// The shortest text that reads back to exactly `value`, in the style of printf's %f or %e,
// whichever is shorter (%f when they tie), with at least two exponent digits ("1e+20") and an
// integer in fixed style written out in full ("18446744073709551616"). Not-a-number and the
// infinities read "nan", "-nan", "inf" and "-inf". Independent of the C locale.
//
// This is what std::to_chars(first, last, double) writes; it exists because Apple's C++ library
// offers that overload only on recent systems.
std::string shortest_double_text(double value);

}  // namespace nodvane
