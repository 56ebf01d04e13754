#include <gtest/gtest.h>

#include "platform/linux/input_access.hpp"

namespace nodvane::platform {
namespace {

struct RouteCase {
  const char* session;
  SessionFacts facts;
  InputRoute route;
};

// A Wayland session always has an X display too (XWayland), and XTEST into it is not counted by
// the compositor: without a Wayland route the answer is none, never x11.
TEST(ChooseInputRoute, FollowsTheSession) {
  const RouteCase cases[] = {
      {"X11", {false, false, false}, InputRoute::x11},
      {"X11 with a portal on the bus", {false, true, false}, InputRoute::x11},
      {"GNOME or KDE on Wayland", {true, true, false}, InputRoute::portal},
      {"wlroots", {true, false, true}, InputRoute::virtual_keyboard},
      {"both offered", {true, true, true}, InputRoute::portal},
      {"Wayland offering neither", {true, false, false}, InputRoute::none},
  };
  for (const RouteCase& c : cases) {
    EXPECT_EQ(choose_input_route(c.facts), c.route) << c.session;
  }
}

TEST(InputRouteNames, AreThePageNamesAndReadBack) {
  const std::pair<InputRoute, std::string_view> names[] = {
      {InputRoute::x11, "x11"},
      {InputRoute::portal, "portal"},
      {InputRoute::virtual_keyboard, "virtual-keyboard"},
      {InputRoute::none, "none"},
  };
  for (const auto& [route, name] : names) {
    EXPECT_EQ(input_route_name(route), name);
    EXPECT_EQ(input_route_named(name), route);
  }
  EXPECT_EQ(input_route_named("quartz"), std::nullopt);
  EXPECT_EQ(input_route_named("X11"), std::nullopt);
}

}  // namespace
}  // namespace nodvane::platform
