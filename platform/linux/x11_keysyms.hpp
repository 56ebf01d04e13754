#pragma once

#include "core/presence/synth_key.hpp"

namespace nodvane::platform {

// The X keysym that a key produces (KeySym is an unsigned long; this header keeps X11's own
// headers away from its users). Characters use their Unicode keysym: the keysym equals the code
// point in the printable Latin-1 ranges, else it is 0x01000000 plus the code point.
unsigned long x11_keysym(const SynthKey& key);

}  // namespace nodvane::platform
