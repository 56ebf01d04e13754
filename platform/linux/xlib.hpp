#pragma once

// Xlib, its XKB part and XTest for this backend's files. Xlib defines Status as a macro for int,
// which would rewrite the program's own Status type; every Xlib function that returns one is
// declared by now, so the macro is dropped here. Include this before the program's headers.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#undef Status
