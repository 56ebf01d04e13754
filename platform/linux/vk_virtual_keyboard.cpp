#include "platform/linux/vk_virtual_keyboard.hpp"

#include <algorithm>
#include <utility>

namespace nodvane::platform {

namespace {

// One question on a kept connection. A connection that no longer answers makes the answer "no"
// and is dropped; only the next question connects afresh, so that one question waits for the
// compositor's bound at most once.
bool ask(std::unique_ptr<VkLink>& connection, const VkConnector& connect) {
  if (connection && !connection->alive()) {
    connection.reset();
    return false;
  }
  if (!connection) {
    Result<std::unique_ptr<VkLink>> opened = connect();
    if (!opened) {
      return false;
    }
    connection = std::move(opened).value();
  }
  return connection->offers_virtual_keyboards();
}

}  // namespace

bool VirtualKeyboard::available() {
  const bool answer = ask(connection_, connect_);
  if (!connection_) {
    held_.clear();
  }
  return answer;
}

// A keyboard in hand is used without asking the compositor first: if it has gone, the send
// fails and the connection is dropped.
Status VirtualKeyboard::make_keyboard() {
  if (connection_ && connection_->has_keyboard() && !connection_->failed()) {
    return success();
  }
  if (!available()) {
    return failure("the Wayland compositor offers no virtual keyboard");
  }
  held_.clear();
  Status created = forget_if_broken(connection_->create_keyboard(keymap_.text()));
  keymap_stale_ = !created;
  return created;
}

Status VirtualKeyboard::send(const SynthKey& key, bool down) {
  if (Status ready = make_keyboard(); !ready) {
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
    if (Status sent = resend_modifiers(); !sent) {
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
Status VirtualKeyboard::resend_modifiers() {
  const std::uint32_t held = held_modifiers();
  if (held == 0) {
    return success();
  }
  if (Status cleared = forget_if_broken(connection_->send_modifiers(0)); !cleared) {
    return cleared;
  }
  return forget_if_broken(connection_->send_modifiers(held));
}

void VirtualKeyboard::drop() {
  connection_.reset();
  held_.clear();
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

// The kept connection is taken out for the question and put back after it, so the lock covers
// only the hand-over. Two questions at once each ask on a connection of their own; the first one
// back is kept. A connection that is not kept is closed here, after the lock is let go, since
// closing it writes to the compositor.
bool VirtualKeyboardProbe::available() {
  std::unique_ptr<VkLink> connection;
  {
    const std::lock_guard guard(mutex_);
    connection = std::move(kept_);
  }
  const bool answer = ask(connection, connect_);
  {
    const std::lock_guard guard(mutex_);
    if (!kept_) {
      kept_ = std::move(connection);
    }
  }
  return answer;
}

}  // namespace nodvane::platform
