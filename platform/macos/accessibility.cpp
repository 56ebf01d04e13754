// macOS input permission: may this process post keyboard events? Two grants say yes: the
// Accessibility trust (ApplicationServices' HIServices: AXIsProcessTrusted,
// AXIsProcessTrustedWithOptions) and the narrower permission to post events (CoreGraphics'
// CGPreflightPostEventAccess, CGRequestPostEventAccess, macOS 10.15), which a managed Mac may
// grant alone. CoreFoundation for the options. It does not watch for the user's decision (the
// page asks again) and cannot grant anything itself; the settings pane is opened with the
// system's `open` tool, never awaited.

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string_view>

#include "core/ports/platform.hpp"
#include "core/support/spawn_detached.hpp"

namespace nodvane::platform {

bool input_trusted() {
  return AXIsProcessTrusted() || CGPreflightPostEventAccess();
}

bool request_input_trust() {
  // One entry: prompt = true, so that macOS shows its own request when the process is not
  // trusted yet. The answer is the state at this moment, not the user's later decision.
  const void* keys[] = {kAXTrustedCheckOptionPrompt};
  const void* values[] = {kCFBooleanTrue};
  CFDictionaryRef options =
      CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                         &kCFTypeDictionaryValueCallBacks);
  bool trusted = false;
  if (options != nullptr) {
    trusted = AXIsProcessTrustedWithOptions(options);
    CFRelease(options);
  } else {
    trusted = AXIsProcessTrusted();
  }
  // The narrower grant is asked for too (macOS may show its own request for it); either answer
  // lets the presses through.
  const bool may_post = CGRequestPostEventAccess();
  return trusted || may_post;
}

bool prepare_input_for_press() {
  return input_trusted();
}

// Quartz events are the only route on macOS.
std::string_view input_route_name() {
  return "quartz";
}

// macOS has no dialog state to report: the process is trusted or it is not.
// Quartz holds nothing between presses that could go stale.
void renew_input_route() {}

std::string_view input_grant_name() {
  return input_trusted() ? "held" : "none";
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
