// macOS thread readiness: the frameworks this backend uses (Quartz events, Accessibility, Cocoa on
// the main thread) need no call before a second thread starts. Needs nothing.

#include "core/ports/platform.hpp"

namespace nodvane::platform {

void prepare_for_threads() {}

}  // namespace nodvane::platform
