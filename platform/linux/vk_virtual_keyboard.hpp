#pragma once

// The virtual-keyboard route's two users of the compositor, each on a connection of its own.
//
// VirtualKeyboard is the keyboard the presence thread presses keys on, with the connection it
// lives on. It belongs to that thread alone (the due press's question, making the keyboard, the
// keys), so it has no lock: making the keyboard waits for the compositor for up to the
// connection's bound, and nothing another thread does may wait behind that.
//
// VirtualKeyboardProbe answers the page's permission questions on the main thread over a
// connection it keeps for them. Its lock is held only to take the kept connection out and to put
// it back, never across a wait for the compositor.
//
// Both follow the compositor the same way: a connection that no longer answers (a stopped or
// vanished compositor) is noticed at the next question (a round trip) or the next key (a failed
// send) and dropped, and the question after that connects afresh, so a restarted compositor is
// found again. The keyboard is made at the first due press and kept on its connection; on a new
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
#include <utility>
#include <vector>

#include "core/ports/key_synthesizer.hpp"
#include "core/support/result.hpp"
#include "platform/linux/input_access.hpp"
#include "platform/linux/vk_connection.hpp"
#include "platform/linux/vk_keymap.hpp"

namespace nodvane::platform {

class VirtualKeyboard {
 public:
  explicit VirtualKeyboard(VkConnector connect) : connect_(std::move(connect)) {}

  // The compositor answers and offers virtual keyboards. Connects when there is no connection.
  bool available();
  // Makes the keyboard (with its keymap) unless it is there already.
  Status make_keyboard();
  // Gives up the keyboard and its connection; the next question connects afresh.
  void drop();

  Status press(const SynthKey& key) { return send(key, true); }
  Status release(const SynthKey& key) { return send(key, false); }

 private:
  struct HeldKey {
    std::uint32_t evdev_code;
    std::uint32_t modifier;
  };

  Status send(const SynthKey& key, bool down);
  Status resend_modifiers();
  // Gives up a connection that failed, so that the next question connects afresh.
  Status forget_if_broken(Status status);
  std::vector<std::uint32_t> held_codes() const;
  std::uint32_t held_modifiers() const;

  VkConnector connect_;
  std::unique_ptr<VkLink> connection_;
  VirtualKeymap keymap_;
  bool keymap_stale_ = false;  // the keyboard's uploaded keymap lacks a key the keymap now has
  std::vector<HeldKey> held_;  // keys down on the current keyboard
};

class VirtualKeyboardProbe {
 public:
  explicit VirtualKeyboardProbe(VkConnector connect) : connect_(std::move(connect)) {}

  // The compositor answers and offers virtual keyboards. Any thread; waits for the compositor
  // for up to one connection's bound, and for nothing else.
  bool available();

 private:
  VkConnector connect_;
  std::mutex mutex_;
  std::unique_ptr<VkLink> kept_;  // between questions; a question takes it out while it asks
};

// The route's access object on connections from `connect`.
std::unique_ptr<InputAccess> make_virtual_keyboard_input_access(VkConnector connect);

}  // namespace nodvane::platform
