// The one place that decides how synthetic keys leave this process on Linux, and the input
// functions every front of the core calls, answered by that route's access object.
//
// The decision is taken once per process, at the first question, from the session variables
// and, on Wayland only, from what the desktop offers. A Wayland session always has DISPLAY set
// as well (XWayland), so DISPLAY never chooses XTEST by itself there: keys posted into XWayland
// reach X clients but are not counted as activity by the compositor.

#include <mutex>
#include <optional>
#include <string_view>

#include "core/ports/platform.hpp"
#include "platform/linux/input_access.hpp"
#include "platform/linux/session_environment.hpp"

namespace nodvane::platform {
namespace {

SessionFacts read_session_facts() {
  SessionFacts facts;
  facts.wayland = wayland_session();
  if (facts.wayland) {
    facts.portal_remote_desktop = portal_remote_desktop_offered();
    if (!facts.portal_remote_desktop) {
      facts.virtual_keyboard_manager = virtual_keyboard_manager_offered();
    }
  }
  return facts;
}

std::unique_ptr<InputAccess> make_input_access(InputRoute route) {
  switch (route) {
    case InputRoute::x11:
      return make_x11_input_access();
    case InputRoute::portal:
      return make_portal_input_access();
    case InputRoute::virtual_keyboard:
      return make_virtual_keyboard_input_access();
    case InputRoute::none:
      break;
  }
  return make_no_input_access();
}

struct RouteChoice {
  std::once_flag decided;
  std::optional<InputRoute> forced;
  InputRoute route = InputRoute::none;
  InputAccess* access = nullptr;  // made once, kept for the life of the process
};

RouteChoice& route_choice() {
  static auto* choice = new RouteChoice;  // never destroyed: the presence thread outlives main
  return *choice;
}

RouteChoice& decided_route() {
  RouteChoice& choice = route_choice();
  std::call_once(choice.decided, [&choice] {
    choice.route = choice.forced ? *choice.forced : choose_input_route(read_session_facts());
    choice.access = make_input_access(choice.route).release();
  });
  return choice;
}

InputAccess& access() {
  return *decided_route().access;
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
  if (facts.portal_remote_desktop) {
    return InputRoute::portal;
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
  return input_route_name(decided_route().route);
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

Result<std::unique_ptr<KeySynthesizer>> create_key_synthesizer() {
  return access().create_synthesizer();
}

}  // namespace nodvane::platform
