#include "core/support/shortest_double.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

#if !defined(__APPLE__)
#include <charconv>
#endif

namespace nodvane {
namespace {

struct Case {
  double value;
  const char* text;
};

TEST(ShortestDoubleText, WritesTheShortestFormThatReadsBack) {
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {9.0, "9"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "1e+20"},                                   // shorter than 21 digits
      {18446744073709551616.0, "18446744073709551616"},  // a tie in length would be fixed
      {123456.0, "123456"},
      {1e-5, "1e-05"},   // two exponent digits at least
      {0.001, "0.001"},  // fixed when not longer
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},  // the smallest subnormal
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortest_double_text(c.value), c.text) << "for " << c.text;
  }
}

// A toolkit sets the locale from the environment; a comma as the decimal mark must not leak in.
// macOS has de_DE installed; elsewhere the locale is compiled for the test, since a machine may
// have none but C.
TEST(ShortestDoubleText, IgnoresALocaleWithACommaForTheDecimalMark) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const testing::TempDir locales;
  std::optional<testing::ScopedEnv> locale_path;
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    const std::string compile = "localedef -i de_DE -f UTF-8 '" +
                                (locales.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(compile.c_str()) != 0) {
      GTEST_SKIP() << "no de_DE locale, and localedef could not compile one";
    }
    locale_path.emplace("LOCPATH", locales.path().string());
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  }
  const std::string mark = std::localeconv()->decimal_point;
  const std::string fraction = shortest_double_text(2.25);
  const std::string scientific = shortest_double_text(1.5e300);
  const std::string tricky = shortest_double_text(std::ldexp(1.0, -1017));
  std::setlocale(LC_NUMERIC, previous.c_str());
  ASSERT_EQ(mark, ",");
  EXPECT_EQ(fraction, "2.25");
  EXPECT_EQ(scientific, "1.5e+300");
  EXPECT_EQ(tricky, "7.120236347223045e-307");
}

#if !defined(__APPLE__)
// Where the standard library has it, std::to_chars is the reference, for values of every kind:
// random bit patterns, every power of two (where the rounding interval is lopsided), and short
// decimals.
std::string reference_text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

TEST(ShortestDoubleText, AgreesWithTheStandardLibrary) {
  std::mt19937_64 random(20261217);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (std::isnan(value)) {
      continue;
    }
    ASSERT_EQ(shortest_double_text(value), reference_text(value)) << std::hexfloat << value;
  }
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    const double value = std::ldexp(1.0, exponent);
    ASSERT_EQ(shortest_double_text(value), reference_text(value)) << "2^" << exponent;
  }
  std::uniform_int_distribution<int> mantissa(1, 999999);
  std::uniform_int_distribution<int> power(-30, 30);
  for (int i = 0; i < 5000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, power(random));
    ASSERT_EQ(shortest_double_text(value), reference_text(value)) << std::hexfloat << value;
  }
}
#endif

}  // namespace
}  // namespace nodvane
