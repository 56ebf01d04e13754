// Linux desktops do not slow a program down on their own judgement that it is idle (there is no
// counterpart of App Nap): the presence loop keeps time whatever the switch says, so there is
// nothing to hold. Needs nothing.

#include "core/ports/platform.hpp"

namespace nodvane::platform {

void presence_switched(bool) {}

}  // namespace nodvane::platform
