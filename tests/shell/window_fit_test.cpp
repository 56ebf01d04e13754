// The window's first inner size: the defined 460 x 880 where the screen has room, cut to the
// screen's visible area where it has not, never below the 340 x 320 minimum.

#include "core/shell/window_fit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nodvane {
namespace {

constexpr WindowSize kDefined{460, 880};
constexpr WindowSize kMinimum{340, 320};

struct Case {
  std::string name;
  WindowSize available;  // the visible area less the title bar
  WindowSize expected;
};

const Case kCases[] = {
    {"a large screen keeps the defined size", {1920, 1027}, kDefined},
    {"exactly the defined size fits", kDefined, kDefined},
    {"a 900-point screen with menu bar, Dock and title bar cuts the height",
     {1440, 797},
     {460, 797}},
    {"a narrow area cuts the width alone", {400, 1000}, {400, 880}},
    {"both sides cut", {420, 600}, {420, 600}},
    {"a screen smaller than the minimum keeps the minimum", {300, 200}, kMinimum},
    {"one side below the minimum keeps that side's minimum", {1000, 250}, {460, 320}},
    {"fractional points are kept as they are", {1280, 714.5}, {460, 714.5}},
};

class WindowFit : public testing::TestWithParam<Case> {};

TEST_P(WindowFit, KeepsTheDefinedSizeWhereItFits) {
  const Case& c = GetParam();
  const WindowSize fitted = fit_inner_size(kDefined, kMinimum, c.available);
  EXPECT_EQ(fitted.width, c.expected.width) << c.name;
  EXPECT_EQ(fitted.height, c.expected.height) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, WindowFit, testing::ValuesIn(kCases));

}  // namespace
}  // namespace nodvane
