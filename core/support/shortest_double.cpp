#include "core/support/shortest_double.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nodvane {
namespace {

// Decimal digits and the power of ten of the first one: value = 0.d1d2d3... × 10^(exponent + 1).
struct Digits {
  std::string digits;
  int exponent = 0;
};

// printf follows the C locale, which a toolkit may have changed (a comma for the decimal mark):
// only the digits and the exponent are taken from its text.
Digits rounded_digits(double magnitude, int precision) {
  std::array<char, 64> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.*e", precision, magnitude);
  const std::string text = buffer.data();  // "d.ddde±xx" or "de±xx"
  const std::string::size_type e = text.find('e');
  Digits result;
  for (std::string::size_type i = 0; i < e; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      result.digits += text[i];
    }
  }
  result.exponent = std::stoi(text.substr(e + 1));
  return result;
}

// Read back as an integer with an exponent, which needs no decimal mark in any locale.
bool reads_back_as(const Digits& d, double magnitude) {
  const int exponent = d.exponent - static_cast<int>(d.digits.size()) + 1;
  const std::string text = d.digits + "e" + std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr) == magnitude;
}

// The neighbour one unit in the last digit up or down, with as many digits.
Digits step(Digits d, bool up) {
  std::string& digits = d.digits;
  std::size_t i = digits.size();
  if (up) {
    while (i > 0 && digits[i - 1] == '9') {
      digits[--i] = '0';
    }
    if (i == 0) {  // 9.99 -> 10.0: one more power of ten, same number of digits
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++d.exponent;
    } else {
      ++digits[i - 1];
    }
  } else {
    while (i > 0 && digits[i - 1] == '0') {
      digits[--i] = '9';
    }
    --digits[i - 1];              // the first digit is never 0, so i > 0 here
    if (digits.front() == '0') {  // 1.00 -> 0.999 -> 9.99 one power of ten lower
      digits.erase(digits.begin());
      digits.push_back('9');
      --d.exponent;
    }
  }
  return d;
}

// The fewest significant digits that read back to `magnitude` (positive and finite); 17 always
// do. Of the candidates with that many digits the nearest is the one rounded correctly; only
// when it misses can a neighbour hit, where the doubles around `magnitude` are not evenly spaced
// (just above a power of two).
Digits shortest_digits(double magnitude) {
  Digits found;
  for (int precision = 0; precision <= 16; ++precision) {
    const Digits nearest = rounded_digits(magnitude, precision);
    if (reads_back_as(nearest, magnitude)) {
      found = nearest;
      break;
    }
    if (const Digits above = step(nearest, true); reads_back_as(above, magnitude)) {
      found = above;
      break;
    }
    if (const Digits below = step(nearest, false); reads_back_as(below, magnitude)) {
      found = below;
      break;
    }
  }
  while (found.digits.size() > 1 && found.digits.back() == '0') {
    found.digits.pop_back();
  }
  return found;
}

std::string in_scientific_style(const Digits& d) {
  std::string text(1, d.digits.front());
  if (d.digits.size() > 1) {
    text += '.';
    text.append(d.digits, 1);
  }
  const int exponent = d.exponent < 0 ? -d.exponent : d.exponent;
  text += d.exponent < 0 ? "e-" : "e+";
  if (exponent < 10) {
    text += '0';
  }
  text += std::to_string(exponent);
  return text;
}

std::string in_fixed_style(const Digits& d, double magnitude) {
  const int digit_count = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    return "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
  }
  if (digit_count <= d.exponent + 1) {
    // A whole number: its exact decimal value, which has as many digits as the shortest form
    // padded with zeros, but reads as the number it is.
    std::array<char, 400> buffer{};  // the largest double has 309 digits
    std::snprintf(buffer.data(), buffer.size(), "%.0f", magnitude);
    return buffer.data();
  }
  const auto point = static_cast<std::size_t>(d.exponent + 1);
  return d.digits.substr(0, point) + "." + d.digits.substr(point);
}

}  // namespace

std::string shortest_double_text(double value) {
  const std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) {
    return sign + "nan";
  }
  if (std::isinf(value)) {
    return sign + "inf";
  }
  if (value == 0) {
    return sign + "0";
  }
  const double magnitude = std::fabs(value);
  const Digits digits = shortest_digits(magnitude);
  std::string fixed = in_fixed_style(digits, magnitude);
  std::string scientific = in_scientific_style(digits);
  return sign + (scientific.size() < fixed.size() ? scientific : fixed);
}

}  // namespace nodvane
