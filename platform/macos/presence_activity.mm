// App Nap on macOS: a program whose window is hidden or covered has its timers delayed and its
// threads woken late, which makes the presence loop's ticks drift and the main thread miss the
// bound in which a key event must be posted. While the master switch is on, the program holds a
// user-initiated activity (NSProcessInfo, Foundation), which keeps App Nap away but still lets
// the Mac sleep when idle: the presses follow the session's own idle rules, not the other way
// round. Off, the activity is ended and App Nap may apply again.

#import <Foundation/Foundation.h>

#include "core/ports/platform.hpp"

namespace nodvane::platform {
namespace {

// The token of the activity while one is held, nil otherwise. Main thread only (setup and the
// page's commands run there). Never destroyed: a static destructor would run at exit() while the
// presence thread still runs, and releasing the token then would serve nothing.
struct HeldActivity {
  id<NSObject> token = nil;
};

HeldActivity& held_activity() {
  static auto* const held = new HeldActivity;
  return *held;
}

}  // namespace

void presence_switched(bool on) {
  HeldActivity& held = held_activity();
  if (on && held.token == nil) {
    held.token = [[NSProcessInfo processInfo]
        beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                          reason:@"Pressing a key on a timer while switched on"];
  } else if (!on && held.token != nil) {
    [[NSProcessInfo processInfo] endActivity:held.token];
    held.token = nil;
  }
}

}  // namespace nodvane::platform
