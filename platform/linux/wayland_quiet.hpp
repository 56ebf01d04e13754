#pragma once

namespace nodvane::platform {

// libwayland reports protocol errors on standard error unless the program takes them. The
// program prints nothing, and a broken connection reaches each caller as a failure anyway, so
// every Wayland client of ours calls this before connecting. Needs wayland-client.
void keep_libwayland_quiet();

}  // namespace nodvane::platform
