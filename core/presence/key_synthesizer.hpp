#pragma once

#include "core/presence/synth_key.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// Posts synthetic key events to whatever has the keyboard focus. Used by one thread only.
class KeySynthesizer {
 public:
  virtual ~KeySynthesizer() = default;
  virtual Status press(const SynthKey& key) = 0;
  virtual Status release(const SynthKey& key) = 0;
  // Key down, then key up, with no pause in between.
  virtual Status click(const SynthKey& key) = 0;
};

}  // namespace nodvane
