#pragma once

// How synthetic key presses leave this process on Linux. A session offers one route:
//
//   x11               XTEST on the X display (an X11 session; no permission to ask for)
//   portal            the desktop's RemoteDesktop portal (GNOME, KDE on Wayland), granted by the
//                     person in the desktop's own dialog
//   virtual-keyboard  a zwp_virtual_keyboard_v1 of our own (wlroots compositors such as sway)
//   none              a Wayland session offering neither: nothing is pressed, because XTEST into
//                     XWayland is not counted as activity by the compositor
//
// Each route has one access object for the whole process. It answers the permission questions
// (main thread), makes the presence thread's synthesizer, and owns whatever the route holds open
// (the portal session, the virtual keyboard), under a lock of its own where two threads share it.

#include <memory>
#include <optional>
#include <string_view>

#include "core/ports/key_synthesizer.hpp"
#include "core/support/result.hpp"

namespace nodvane::platform {

enum class InputRoute { x11, portal, virtual_keyboard, none };

// "x11", "portal", "virtual-keyboard" or "none": the names the page and the tests use.
std::string_view input_route_name(InputRoute route);
std::optional<InputRoute> input_route_named(std::string_view name);

// What the route decision looks at. The probes run only for a Wayland session.
struct SessionFacts {
  bool wayland = false;                   // WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland
  bool portal_remote_desktop = false;     // the RemoteDesktop portal answers on the session bus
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
  // The synthesizer the presence thread keeps; called there.
  virtual Result<std::unique_ptr<KeySynthesizer>> create_synthesizer() = 0;
};

// The routes' access objects, made once by the route decision.
std::unique_ptr<InputAccess> make_x11_input_access();
std::unique_ptr<InputAccess> make_portal_input_access();
std::unique_ptr<InputAccess> make_virtual_keyboard_input_access();
std::unique_ptr<InputAccess> make_no_input_access();

// The probes behind SessionFacts. Each answers within a bounded time and leaves nothing open.
bool portal_remote_desktop_offered();
bool virtual_keyboard_manager_offered();

}  // namespace nodvane::platform
