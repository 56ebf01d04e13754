/*
 * Checks which idle source choose_idle_source() picks for a set of session facts, row by row from
 * a table, and that the source kinds have distinct names. Both tests call plain functions with
 * fixed values, so no display or compositor is needed.
 */
#include <gtest/gtest.h>

#include "platform/linux/idle_sources.hpp"

namespace nodvane::platform {
namespace {

struct SessionCase {
  const char* session;
  // Filled by position with five flags, so reordering the fields of IdleSessionFacts would still
  // compile but change what each row means.
  IdleSessionFacts facts;
  IdleSourceKind source;
};

// The source follows the session, never the X display beside a Wayland session: XWayland's
// idle counter falls at XTEST keys that the compositor does not count.
TEST(ChooseIdleSource, FollowsTheSession) {
  // Rows with several flags set pin the precedence: mutter wins over a notifier, and
  // ext_idle_notifier over kde_idle.
  const SessionCase cases[] = {
      {"X11", {false, true, false, false, false}, IdleSourceKind::x11},
      {"X11, with notifier facts that cannot be",
       {false, true, false, true, true},
       IdleSourceKind::x11},
      {"no display at all", {false, false, false, false, false}, IdleSourceKind::none},
      {"GNOME on Wayland, with XWayland", {true, true, true, false, false}, IdleSourceKind::mutter},
      {"GNOME without XWayland", {true, false, true, false, false}, IdleSourceKind::mutter},
      {"a mutter offering a notifier too", {true, true, true, true, false}, IdleSourceKind::mutter},
      {"KDE", {true, true, false, true, false}, IdleSourceKind::ext_idle_notifier},
      {"KWin offering both notifiers",
       {true, true, false, true, true},
       IdleSourceKind::ext_idle_notifier},
      {"an older wlroots compositor", {true, false, false, false, true}, IdleSourceKind::kde_idle},
      {"Wayland offering no idle source, with XWayland",
       {true, true, false, false, false},
       IdleSourceKind::none},
  };
  for (const SessionCase& c : cases) {
    EXPECT_EQ(choose_idle_source(c.facts), c.source) << c.session;
  }
}

TEST(IdleSourceKindNames, AreDistinct) {
  // Listed by hand: a new kind is checked only once it is added here.
  const IdleSourceKind kinds[] = {IdleSourceKind::x11, IdleSourceKind::mutter,
                                  IdleSourceKind::ext_idle_notifier, IdleSourceKind::kde_idle,
                                  IdleSourceKind::none};
  for (const IdleSourceKind a : kinds) {
    for (const IdleSourceKind b : kinds) {
      // Each kind also meets itself, where the names must be equal; any other pair must differ.
      EXPECT_EQ(idle_source_kind_name(a) == idle_source_kind_name(b), a == b);
    }
  }
  EXPECT_EQ(idle_source_kind_name(IdleSourceKind::none), "none");
}

}  // namespace
}  // namespace nodvane::platform
