#pragma once

// The virtual-keyboard route's one owner of the compositor connection and of the keyboard on it.
// The permission questions come from the main thread and the key presses from the presence
// thread, so every call takes the owner's own lock; no call waits on the compositor for longer
// than the connection's bound.
//
// The connection is opened at the first question and kept. A compositor that has gone away is
// noticed at the next question (a round trip) or the next key (a failed send); the connection is
// then dropped, and the question after that connects afresh, so a restarted compositor is found
// again. The keyboard is made at the first due press and kept on its connection; on a new
// connection the next key makes a new one. The keymap outlives connections: characters keep
// their codes.
//
// Modifiers: wlroots does not work out the modifier state from a virtual keyboard's keys, so
// every press and release of a modifier key is followed by the modifiers request with all the
// modifiers then held (without it, Shift+K reaches the window as "k"). A window starts its
// modifier state afresh with each uploaded keymap, so the held modifiers are sent again after
// each upload.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ports/key_synthesizer.hpp"
#include "core/support/result.hpp"
#include "platform/linux/vk_connection.hpp"
#include "platform/linux/vk_keymap.hpp"

namespace nodvane::platform {

class VirtualKeyboard {
 public:
  // The compositor answers and offers virtual keyboards. Connects when there is no connection.
  bool available();
  // Makes the keyboard (with its keymap) unless it is there already.
  Status make_keyboard();

  Status press(const SynthKey& key);
  Status release(const SynthKey& key);

 private:
  struct HeldKey {
    std::uint32_t evdev_code;
    std::uint32_t modifier;
  };

  bool available_locked();
  Status ensure_keyboard_locked();
  Status send_locked(const SynthKey& key, bool down);
  Status resend_modifiers_locked();
  // Gives up a connection that failed, so that the next question connects afresh.
  Status forget_if_broken(Status status);
  std::vector<std::uint32_t> held_codes() const;
  std::uint32_t held_modifiers() const;

  std::mutex mutex_;
  std::unique_ptr<VkConnection> connection_;
  VirtualKeymap keymap_;
  bool keymap_stale_ = false;  // the keyboard's uploaded keymap lacks a key the keymap now has
  std::vector<HeldKey> held_;  // keys down on the current keyboard
};

}  // namespace nodvane::platform
