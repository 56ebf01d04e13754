#include "platform/linux/vk_virtual_keyboard.hpp"

#include <algorithm>
#include <utility>

namespace nodvane::platform {

bool VirtualKeyboard::available() {
  const std::lock_guard guard(mutex_);
  return available_locked();
}

Status VirtualKeyboard::make_keyboard() {
  const std::lock_guard guard(mutex_);
  return ensure_keyboard_locked();
}

Status VirtualKeyboard::press(const SynthKey& key) {
  const std::lock_guard guard(mutex_);
  return send_locked(key, true);
}

Status VirtualKeyboard::release(const SynthKey& key) {
  const std::lock_guard guard(mutex_);
  return send_locked(key, false);
}

// A connection that no longer answers makes this answer "no"; only the next question connects
// afresh, so that one question waits for the compositor's bound at most once.
bool VirtualKeyboard::available_locked() {
  if (connection_ && !connection_->alive()) {
    connection_.reset();
    held_.clear();
    return false;
  }
  if (!connection_) {
    Result<std::unique_ptr<VkConnection>> opened = VkConnection::open();
    if (!opened) {
      return false;
    }
    connection_ = std::move(opened).value();
  }
  return connection_->offers_virtual_keyboards();
}

// A keyboard in hand is used without asking the compositor first: if it has gone, the send
// fails and the connection is dropped.
Status VirtualKeyboard::ensure_keyboard_locked() {
  if (connection_ && connection_->has_keyboard() && !connection_->failed()) {
    return success();
  }
  if (!available_locked()) {
    return failure("the Wayland compositor offers no virtual keyboard");
  }
  held_.clear();
  Status created = forget_if_broken(connection_->create_keyboard(keymap_.text()));
  keymap_stale_ = !created;
  return created;
}

Status VirtualKeyboard::send_locked(const SynthKey& key, bool down) {
  if (Status ready = ensure_keyboard_locked(); !ready) {
    return ready;
  }
  const Result<VirtualKeymap::Placement> placed = keymap_.place(key, held_codes());
  if (!placed) {
    return placed.error();
  }
  const VirtualKey virtual_key = placed.value().key;
  // Kept until an upload succeeds: a key must never be sent on a code the compositor's copy of
  // the keymap does not have yet.
  keymap_stale_ = keymap_stale_ || placed.value().keymap_changed;
  if (keymap_stale_) {
    if (Status uploaded = forget_if_broken(connection_->upload_keymap(keymap_.text())); !uploaded) {
      return uploaded;
    }
    keymap_stale_ = false;
    if (Status sent = resend_modifiers_locked(); !sent) {
      return sent;
    }
  }
  if (Status sent = forget_if_broken(connection_->send_key(virtual_key.evdev_code, down)); !sent) {
    return sent;
  }
  std::erase_if(held_,
                [&](const HeldKey& held) { return held.evdev_code == virtual_key.evdev_code; });
  if (down) {
    held_.push_back(HeldKey{virtual_key.evdev_code, virtual_key.modifier});
  }
  if (virtual_key.modifier != 0) {
    return forget_if_broken(connection_->send_modifiers(held_modifiers()));
  }
  return success();
}

// A window that receives a new keymap starts its modifier state afresh, while the compositor may
// still count the held modifiers (wlroots replays the held keys into the new keymap) and then
// sees no change to pass on: Shift+k would arrive as k. Clearing the modifiers first makes the
// held ones a change that the compositor forwards.
Status VirtualKeyboard::resend_modifiers_locked() {
  const std::uint32_t held = held_modifiers();
  if (held == 0) {
    return success();
  }
  if (Status cleared = forget_if_broken(connection_->send_modifiers(0)); !cleared) {
    return cleared;
  }
  return forget_if_broken(connection_->send_modifiers(held));
}

Status VirtualKeyboard::forget_if_broken(Status status) {
  if (!status && connection_ && connection_->failed()) {
    connection_.reset();
    held_.clear();
  }
  return status;
}

std::vector<std::uint32_t> VirtualKeyboard::held_codes() const {
  std::vector<std::uint32_t> codes;
  codes.reserve(held_.size());
  for (const HeldKey& held : held_) {
    codes.push_back(held.evdev_code);
  }
  return codes;
}

std::uint32_t VirtualKeyboard::held_modifiers() const {
  std::uint32_t modifiers = 0;
  for (const HeldKey& held : held_) {
    modifiers |= held.modifier;
  }
  return modifiers;
}

}  // namespace nodvane::platform
