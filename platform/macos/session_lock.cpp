// Whether the screen is locked or the person's session is not the one in front, from the window
// server's session dictionary (CGSessionCopyCurrentDictionary, CoreGraphics). Two keys:
//
//   "CGSSessionScreenIsLocked"  present and true while the screen is locked. It is not in the
//                               public headers, so it is spelt out here; macOS has given it for
//                               many releases, as a boolean (a number on some), and a release that
//                               drops it only makes the lock unseen, as before.
//   kCGSessionOnConsoleKey      false while another user's session is in front (fast user
//                               switching).
//
// The dictionary is a copy that answers at once; it needs no permission.

#include <ApplicationServices/ApplicationServices.h>

#include "core/ports/platform.hpp"

namespace nodvane::platform {
namespace {

// True for a boolean true or a non-zero number; false for anything else, the key's absence
// included.
bool says_yes(CFDictionaryRef dictionary, CFStringRef key) {
  const void* value = CFDictionaryGetValue(dictionary, key);
  if (value == nullptr) {
    return false;
  }
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) {
    return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
  }
  if (CFGetTypeID(value) == CFNumberGetTypeID()) {
    int number = 0;
    return CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &number) &&
           number != 0;
  }
  return false;
}

bool says_no(CFDictionaryRef dictionary, CFStringRef key) {
  const void* value = CFDictionaryGetValue(dictionary, key);
  return value != nullptr && CFGetTypeID(value) == CFBooleanGetTypeID() &&
         CFBooleanGetValue(static_cast<CFBooleanRef>(value)) == 0;
}

}  // namespace

bool session_locked_or_away() {
  CFDictionaryRef session = CGSessionCopyCurrentDictionary();
  if (session == nullptr) {
    return false;  // not in a window-server session: nothing says a key would harm
  }
  const bool locked = says_yes(session, CFSTR("CGSSessionScreenIsLocked"));
  const bool away = says_no(session, kCGSessionOnConsoleKey);
  CFRelease(session);
  return locked || away;
}

}  // namespace nodvane::platform
