// The one place that decides how synthetic keys leave this process on Linux, and the input
// functions every front of the core calls, answered by that route's access object.
//
// The decision is taken once per process. An X11 session, or a route forced by a test tool, is
// decided at the first question. A Wayland session depends on what the desktop offers, and at
// login its portal may take many seconds to start, so nothing waits for that: the first question
// sends the portal a question on the main loop and answers "unknown" meanwhile, and the window is
// made at once. An unanswered question leaves the route unknown; it is asked again at the next due
// press and when the portal's name appears on the bus. A portal that answers "no" is followed by
// the virtual-keyboard probe, a Wayland round trip that waits (bounded) for the compositor: it runs
// on a short-lived thread of its own, so that the main thread never waits on a socket, and hands
// its answer back to the main loop. Only a real answer decides; the route's access object is then
// made once and kept for the life of the process.
//
// A Wayland session always has DISPLAY set as well (XWayland), so DISPLAY never chooses XTEST by
// itself there: keys posted into XWayland reach X clients but are not counted as activity by the
// compositor.

#include <gio/gio.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "core/ports/main_loop.hpp"
#include "core/ports/platform.hpp"
#include "platform/linux/input_access.hpp"
#include "platform/linux/session_environment.hpp"

namespace nodvane::platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";

std::unique_ptr<InputAccess> make_input_access(InputRoute route) {
  switch (route) {
    case InputRoute::x11:
      return make_x11_input_access();
    case InputRoute::portal:
      return make_portal_input_access();
    case InputRoute::virtual_keyboard:
      return make_virtual_keyboard_input_access();
    case InputRoute::none:
    case InputRoute::unknown:
      break;
  }
  return make_no_input_access();
}

// Shared by every thread that asks. The lock is held only to read or hand over; no probe runs
// and nothing waits on the main loop while it is held.
struct RouteChoice {
  std::optional<InputRoute> forced;  // set before the first question, read-only after it

  std::mutex mutex;
  InputRoute route = InputRoute::unknown;
  InputAccess* access =
      nullptr;           // the decided route's: made once, kept for the life of the process
  bool probed = false;   // the first question has started a probe
  bool probing = false;  // a probe is posted or waiting for its answer

  // Main thread only.
  bool portal_appeared = false;  // the portal's name appeared while a probe was waiting
  guint name_watch = 0;
};

RouteChoice& route_choice() {
  static auto* choice = new RouteChoice;  // never destroyed: the presence thread outlives main
  return *choice;
}

// Keeps the first access object handed over; a second one (two threads deciding an X11 session
// at once) was never used and goes.
void publish(InputRoute route, std::unique_ptr<InputAccess> access) {
  RouteChoice& choice = route_choice();
  std::lock_guard lock(choice.mutex);
  if (choice.access == nullptr) {
    choice.route = route;
    choice.access = access.release();
  }
  choice.probing = false;
}

void probe_portal();

// Posts a probe unless one is under way or the route is decided. Any thread.
void ask_again() {
  RouteChoice& choice = route_choice();
  {
    std::lock_guard lock(choice.mutex);
    if (choice.access != nullptr || choice.probing) {
      return;
    }
    choice.probed = choice.probing = true;
  }
  post_to_main_loop(probe_portal);
}

// Main thread, from here on until the decision.

void decide(InputRoute route) {
  publish(route, make_input_access(route));
  RouteChoice& choice = route_choice();
  if (choice.name_watch != 0) {
    g_bus_unwatch_name(choice.name_watch);
    choice.name_watch = 0;
  }
}

// No answer this time. A name that appeared while the question waited is asked about at once;
// otherwise the next due press or the name's appearance asks again.
void stay_unknown() {
  RouteChoice& choice = route_choice();
  {
    std::lock_guard lock(choice.mutex);
    choice.probing = false;
  }
  if (std::exchange(choice.portal_appeared, false)) {
    ask_again();
  }
}

void probe_virtual_keyboard() {
  try {
    std::thread([] {
      const bool offered = virtual_keyboard_manager_offered();
      SessionFacts facts;
      facts.wayland = true;
      facts.virtual_keyboard_manager = offered;
      const InputRoute route = choose_input_route(facts);
      post_to_main_loop([route] { decide(route); });
    }).detach();
  } catch (const std::exception&) {
    stay_unknown();  // no thread now; a later question tries again
  }
}

void on_portal_answer(PortalOffer offer) {
  switch (offer) {
    case PortalOffer::offered:
      decide(InputRoute::portal);
      return;
    case PortalOffer::not_offered:
      probe_virtual_keyboard();
      return;
    case PortalOffer::unknown:
      stay_unknown();
      return;
  }
}

void on_portal_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  RouteChoice& choice = route_choice();
  bool waiting = false;
  {
    std::lock_guard lock(choice.mutex);
    waiting = choice.probing;
  }
  if (waiting) {
    choice.portal_appeared = true;
  } else {
    ask_again();
  }
}

void probe_portal() {
  RouteChoice& choice = route_choice();
  {
    std::lock_guard lock(choice.mutex);
    if (choice.access != nullptr) {
      choice.probing = false;
      return;
    }
  }
  if (choice.name_watch == 0) {
    choice.name_watch =
        g_bus_watch_name(G_BUS_TYPE_SESSION, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                         on_portal_name_appeared, nullptr, nullptr, nullptr);
  }
  choice.portal_appeared = false;
  ask_portal_remote_desktop(on_portal_answer);
}

// The route as it stands, deciding it at once where no probe is needed, and starting the first
// probe at the first question otherwise. Any thread; never waits.
struct Current {
  InputRoute route;
  InputAccess* access;  // null while the route is unknown
};

Current current() {
  RouteChoice& choice = route_choice();
  {
    std::lock_guard lock(choice.mutex);
    if (choice.access != nullptr) {
      return {choice.route, choice.access};
    }
  }
  if (choice.forced || !wayland_session()) {
    const InputRoute route = choice.forced.value_or(InputRoute::x11);
    publish(route, make_input_access(route));
  } else {
    bool first = false;
    {
      std::lock_guard lock(choice.mutex);
      first = !choice.probed && choice.access == nullptr;
    }
    if (first) {
      ask_again();
    }
  }
  std::lock_guard lock(choice.mutex);
  return {choice.route, choice.access};
}

// While the route is unknown: nothing may be pressed, and a due press or the person's Enable asks
// the desktop again.
class UndecidedAccess final : public InputAccess {
 public:
  bool granted() override { return false; }
  bool request() override {
    ask_again();
    return false;
  }
  bool prepare_for_press() override {
    ask_again();
    return false;
  }
  GrantState grant() override { return GrantState::unknown; }
  Result<std::unique_ptr<KeySynthesizer>> create_synthesizer() override {
    return failure("the way keys reach this desktop is not known yet");
  }
};

InputAccess& access() {
  static auto* undecided = new UndecidedAccess;  // never destroyed, like the decided one
  InputAccess* decided = current().access;
  return decided != nullptr ? *decided : *undecided;
}

// A Wayland session with no route: nothing is pressed, and the answer is "not allowed".
class NoInputAccess final : public InputAccess {
 public:
  bool granted() override { return false; }
  bool request() override { return false; }
  bool prepare_for_press() override { return false; }
  Result<std::unique_ptr<KeySynthesizer>> create_synthesizer() override {
    return failure("this session offers no way to post keys that the desktop counts");
  }
};

}  // namespace

InputRoute choose_input_route(const SessionFacts& facts) {
  if (!facts.wayland) {
    return InputRoute::x11;
  }
  if (facts.portal_remote_desktop == PortalOffer::offered) {
    return InputRoute::portal;
  }
  if (facts.portal_remote_desktop == PortalOffer::unknown) {
    return InputRoute::unknown;
  }
  if (facts.virtual_keyboard_manager) {
    return InputRoute::virtual_keyboard;
  }
  return InputRoute::none;
}

std::string_view input_route_name(InputRoute route) {
  switch (route) {
    case InputRoute::x11:
      return "x11";
    case InputRoute::portal:
      return "portal";
    case InputRoute::virtual_keyboard:
      return "virtual-keyboard";
    case InputRoute::unknown:
      return "unknown";
    case InputRoute::none:
      break;
  }
  return "none";
}

std::optional<InputRoute> input_route_named(std::string_view name) {
  for (const InputRoute route :
       {InputRoute::x11, InputRoute::portal, InputRoute::virtual_keyboard, InputRoute::none}) {
    if (input_route_name(route) == name) {
      return route;
    }
  }
  return std::nullopt;
}

std::string_view grant_state_name(GrantState state) {
  switch (state) {
    case GrantState::held:
      return "held";
    case GrantState::asking:
      return "asking";
    case GrantState::refused:
      return "refused";
    case GrantState::stopped:
      return "stopped";
    case GrantState::ended:
      return "ended";
    case GrantState::none:
      break;
    case GrantState::unknown:
      return "unknown";
  }
  return "none";
}

std::unique_ptr<InputAccess> make_no_input_access() {
  return std::make_unique<NoInputAccess>();
}

bool force_input_route(std::string_view name) {
  const std::optional<InputRoute> route = input_route_named(name);
  if (!route) {
    return false;
  }
  route_choice().forced = route;
  return true;
}

std::string_view input_route_name() {
  return input_route_name(current().route);
}

std::string_view input_grant_name() {
  return grant_state_name(access().grant());
}

bool input_trusted() {
  return access().granted();
}

bool request_input_trust() {
  return access().request();
}

bool prepare_input_for_press() {
  return access().prepare_for_press();
}

// Linux has no settings page for this permission; nothing is started.
void open_input_permission_settings() {}

void renew_input_route() {
  access().renew();
}

Result<std::unique_ptr<KeySynthesizer>> create_key_synthesizer() {
  return access().create_synthesizer();
}

}  // namespace nodvane::platform
