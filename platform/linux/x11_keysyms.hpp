#pragma once

#include "core/ports/key_synthesizer.hpp"

namespace nodvane::platform {

// The X keysym that a key produces (KeySym is an unsigned long; this header keeps X11's own
// headers away from its users). A character gets the keysym that keyboard layouts use for it:
// its legacy keysym where one exists (Cyrillic_el for "л"), else its Unicode keysym (0x01000000
// plus the code point); 0 (NoSymbol) for a value that is no character.
unsigned long x11_keysym(const SynthKey& key);

}  // namespace nodvane::platform
