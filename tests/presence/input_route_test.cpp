#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/linux/input_access.hpp"

namespace nodvane::platform {
namespace {

struct RouteCase {
  const char* session;
  SessionFacts facts;
  InputRoute route;
};

constexpr PortalOffer offered = PortalOffer::offered;
constexpr PortalOffer not_offered = PortalOffer::not_offered;
constexpr PortalOffer unanswered = PortalOffer::unknown;

// A Wayland session always has an X display too (XWayland), and XTEST into it is not counted by
// the compositor: without a Wayland route the answer is none, never x11. A portal that has not
// answered decides nothing, whatever else the session offers.
TEST(ChooseInputRoute, FollowsTheSession) {
  const RouteCase cases[] = {
      {"X11", {false, not_offered, false}, InputRoute::x11},
      {"X11 with a portal on the bus", {false, offered, false}, InputRoute::x11},
      {"X11 with a portal still starting", {false, unanswered, false}, InputRoute::x11},
      {"GNOME or KDE on Wayland", {true, offered, false}, InputRoute::portal},
      {"wlroots", {true, not_offered, true}, InputRoute::virtual_keyboard},
      {"both offered", {true, offered, true}, InputRoute::portal},
      {"Wayland offering neither", {true, not_offered, false}, InputRoute::none},
      {"Wayland, the portal still starting", {true, unanswered, false}, InputRoute::unknown},
      {"wlroots, the portal still starting", {true, unanswered, true}, InputRoute::unknown},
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

// The state before the decision has a name for the page, but it is not a route a tool can take.
TEST(InputRouteNames, UnknownIsNamedButCannotBeChosen) {
  EXPECT_EQ(input_route_name(InputRoute::unknown), "unknown");
  EXPECT_EQ(input_route_named("unknown"), std::nullopt);
}

struct ErrorCase {
  const char* what;
  GQuark domain;
  int code;
  PortalOffer offer;
};

// Only what the bus or the service said decides; silence, or an error that says nothing about the
// portal, leaves the question open for the next probe.
TEST(PortalOfferFromError, DecidesOnlyOnAnAnswer) {
  const ErrorCase cases[] = {
      {"our own bound passed", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, unanswered},
      {"the connection closed", G_IO_ERROR, G_IO_ERROR_CLOSED, unanswered},
      {"a service error the bus does not know", G_IO_ERROR, G_IO_ERROR_DBUS_ERROR, unanswered},
      {"the bus gave up starting it", G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT, unanswered},
      {"no reply", G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, unanswered},
      {"no fork", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_FORK_FAILED, unanswered},
      {"no memory", G_DBUS_ERROR, G_DBUS_ERROR_NO_MEMORY, unanswered},
      {"no such name", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, not_offered},
      {"name without owner", G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, not_offered},
      {"no such interface", G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE, not_offered},
      {"no such property", G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, not_offered},
      {"no such object", G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, not_offered},
      {"Properties refused the interface", G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, not_offered},
      {"the service would not start", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED, not_offered},
      {"the service is not installed", G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND,
       not_offered},
  };
  for (const ErrorCase& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, c.what);
    EXPECT_EQ(portal_offer_from_error(error), c.offer) << c.what;
    g_error_free(error);
  }
  EXPECT_EQ(portal_offer_from_error(nullptr), unanswered);
}

}  // namespace
}  // namespace nodvane::platform
