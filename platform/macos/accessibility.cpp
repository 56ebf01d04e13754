// macOS input permission: the Accessibility trust of this process (ApplicationServices'
// HIServices: AXIsProcessTrusted, AXIsProcessTrustedWithOptions; CoreFoundation for the options).
// It does not watch for the user's decision (the page asks again) and cannot grant anything
// itself; the settings pane is opened with the system's `open` tool, never awaited.

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string_view>

#include "core/ports/platform.hpp"
#include "core/support/spawn_detached.hpp"

namespace nodvane::platform {

bool input_trusted() {
  return AXIsProcessTrusted();
}

bool request_input_trust() {
  // One entry: prompt = true, so that macOS shows its own request when the process is not
  // trusted yet. The answer is the state at this moment, not the user's later decision.
  const void* keys[] = {kAXTrustedCheckOptionPrompt};
  const void* values[] = {kCFBooleanTrue};
  CFDictionaryRef options =
      CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                         &kCFTypeDictionaryValueCallBacks);
  if (options == nullptr) {
    return AXIsProcessTrusted();
  }
  const bool trusted = AXIsProcessTrustedWithOptions(options);
  CFRelease(options);
  return trusted;
}

bool prepare_input_for_press() {
  return AXIsProcessTrusted();
}

// Quartz events are the only route on macOS.
std::string_view input_route_name() {
  return "quartz";
}

// macOS has no dialog state to report: the process is trusted or it is not.
// Quartz holds nothing between presses that could go stale.
void renew_input_route() {}

std::string_view input_grant_name() {
  return AXIsProcessTrusted() ? "held" : "none";
}

bool force_input_route(std::string_view name) {
  return name == "quartz";
}

void open_input_permission_settings() {
  // The tool is looked up on PATH; a failure to start it is dropped, like every side effect the
  // page cannot act on.
  (void)spawn_detached(
      "open", {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
}

}  // namespace nodvane::platform
