#pragma once

// How synthetic key presses leave this process on Linux. A session offers one route:
//
//   x11               XTEST on the X display (an X11 session; no permission to ask for)
//   portal            the desktop's RemoteDesktop portal (GNOME, KDE on Wayland), granted by the
//                     person in the desktop's own dialog
//   virtual-keyboard  a zwp_virtual_keyboard_v1 of our own (wlroots compositors such as sway)
//   none              a Wayland session offering neither: nothing is pressed, because XTEST into
//                     XWayland is not counted as activity by the compositor
//   unknown           not a route but the state before the decision: a Wayland session whose
//                     portal has not answered yet (it may still be starting at login)
//
// Each route has one access object for the whole process. It answers the permission questions
// (main thread), makes the presence thread's synthesizer, and owns whatever the route holds open
// (the portal session, the virtual keyboard), under a lock of its own where two threads share it.

#include <memory>
#include <optional>
#include <string_view>

#include "core/ports/key_synthesizer.hpp"
#include "core/support/result.hpp"

using GError = struct _GError;

namespace nodvane::platform {

enum class InputRoute { x11, portal, virtual_keyboard, none, unknown };

// "x11", "portal", "virtual-keyboard", "none" or "unknown": the names the page and the tests use.
// Only a real route is found by its name: "unknown" cannot be forced.
std::string_view input_route_name(InputRoute route);
std::optional<InputRoute> input_route_named(std::string_view name);

// What one question to the portal service found out about its RemoteDesktop interface. Only an
// answer, from the service or from the bus, counts as "not offered"; a question that went
// unanswered (the service may still be starting) leaves it unknown.
enum class PortalOffer { offered, not_offered, unknown };

// What the route decision looks at. The probes run only for a Wayland session, the
// virtual-keyboard probe only once the portal is known not to offer RemoteDesktop.
struct SessionFacts {
  bool wayland = false;  // WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland
  PortalOffer portal_remote_desktop = PortalOffer::not_offered;
  bool virtual_keyboard_manager = false;  // the compositor offers zwp_virtual_keyboard_manager_v1
};

// The one table that picks the route for a session.
InputRoute choose_input_route(const SessionFacts& facts);

// Where the desktop's grant of synthetic input stands, as the page reads it:
//   held     keys may be posted now
//   asking   the desktop's dialog is up, or the grant is being fetched back
//   refused  the person said no in the dialog; asked again only through Enable
//   stopped  the person ended a grant from the desktop (its indicator's stop button)
//   ended    the desktop ended it (a lock, its portal going away); fetched back when it can be
//   none     nothing held and nothing asked yet
//   unknown  the route is not known yet (the desktop's services have not answered)
enum class GrantState { held, asking, refused, stopped, ended, none, unknown };
std::string_view grant_state_name(GrantState state);

class InputAccess {
 public:
  virtual ~InputAccess() = default;

  // May keys be posted now? Silent: never asks the person. Any thread.
  virtual bool granted() = 0;
  // Asks for the right where the route has a way to ask, then answers the current state at
  // once (the person's later answer shows in a later granted()). Main thread.
  virtual bool request() = 0;
  // Before a due press, on the presence thread: like granted(), but the route may start its one
  // automatic ask of the run here.
  virtual bool prepare_for_press() = 0;
  // Where the grant stands, for the page. Silent, any thread. Routes without a dialog have
  // nothing between held and none.
  virtual GrantState grant() { return granted() ? GrantState::held : GrantState::none; }
  // On the presence thread, when presses keep going uncounted: drop what the route holds and make
  // it again, where that asks the person nothing.
  virtual void renew() {}
  // The synthesizer the presence thread keeps; called there.
  virtual Result<std::unique_ptr<KeySynthesizer>> create_synthesizer() = 0;
};

// The routes' access objects, made once by the route decision.
std::unique_ptr<InputAccess> make_x11_input_access();
std::unique_ptr<InputAccess> make_portal_input_access();
std::unique_ptr<InputAccess> make_virtual_keyboard_input_access();
std::unique_ptr<InputAccess> make_no_input_access();

// The probes behind SessionFacts. Each answers within a bounded time and leaves nothing open.
//
// The portal's is asked on the main loop and never waits there: it sends the question and calls
// `answered`, on the main loop, once the service or the bus has answered or the bound has passed.
// Main thread only.
void ask_portal_remote_desktop(void (*answered)(PortalOffer offer));
// What an error answer to that question means: the bus or the service saying there is no such
// thing is "not offered"; no answer in time, or an error that says nothing either way, is unknown.
PortalOffer portal_offer_from_error(const GError* error);
// A Wayland round trip on a connection of its own, bounded; it waits, so never on the main thread.
bool virtual_keyboard_manager_offered();

}  // namespace nodvane::platform
