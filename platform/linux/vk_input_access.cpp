// The virtual-keyboard route (wlroots compositors such as sway): keys are pressed on a
// zwp_virtual_keyboard_v1 of our own, made through the compositor's
// zwp_virtual_keyboard_manager_v1. Needs wayland-client and xkbcommon (pkg-config). There is no
// permission dialog: a compositor that offers the manager lets every client use it, so "allowed"
// means that the compositor answers and offers it. It does not follow the desktop's own keymap
// (the keyboard brings its own, see vk_keymap.hpp).
//
// The first key after a new virtual keyboard appears does not reach windows on sway, though the
// compositor counts it as activity; since the press exists to be counted, no extra key is sent
// for it.

#include <memory>
#include <utility>

#include "platform/linux/input_access.hpp"
#include "platform/linux/vk_connection.hpp"
#include "platform/linux/vk_virtual_keyboard.hpp"

namespace nodvane::platform {
namespace {

// The presence thread's synthesizer: every key goes to the route's one keyboard.
class VirtualKeyboardSynthesizer final : public KeySynthesizer {
 public:
  explicit VirtualKeyboardSynthesizer(std::shared_ptr<VirtualKeyboard> keyboard)
      : keyboard_(std::move(keyboard)) {}

  Status press(const SynthKey& key) override { return keyboard_->press(key); }
  Status release(const SynthKey& key) override { return keyboard_->release(key); }
  Status click(const SynthKey& key) override {
    const Status down = keyboard_->press(key);
    if (!down) {
      return down;
    }
    return keyboard_->release(key);
  }

 private:
  std::shared_ptr<VirtualKeyboard> keyboard_;
};

// The page's questions (main thread) go to the probe and the presence thread's to its keyboard,
// each over a connection of its own: a question from the page never waits for the keyboard being
// made.
class VirtualKeyboardInputAccess final : public InputAccess {
 public:
  explicit VirtualKeyboardInputAccess(const VkConnector& connect)
      : probe_(connect), keyboard_(std::make_shared<VirtualKeyboard>(connect)) {}

  bool granted() override { return probe_.available(); }
  bool request() override { return probe_.available(); }
  bool prepare_for_press() override { return keyboard_->available(); }
  // The keyboard is made again, on a new connection, at the next press.
  void renew() override { keyboard_->drop(); }

  Result<std::unique_ptr<KeySynthesizer>> create_synthesizer() override {
    if (Status made = keyboard_->make_keyboard(); !made) {
      return made.error();
    }
    return std::unique_ptr<KeySynthesizer>(std::make_unique<VirtualKeyboardSynthesizer>(keyboard_));
  }

 private:
  VirtualKeyboardProbe probe_;
  std::shared_ptr<VirtualKeyboard> keyboard_;
};

}  // namespace

bool virtual_keyboard_manager_offered() {
  const Result<std::unique_ptr<VkConnection>> connection = VkConnection::open();
  return connection && connection.value()->offers_virtual_keyboards();
}

std::unique_ptr<InputAccess> make_virtual_keyboard_input_access(VkConnector connect) {
  return std::make_unique<VirtualKeyboardInputAccess>(connect);
}

std::unique_ptr<InputAccess> make_virtual_keyboard_input_access() {
  return make_virtual_keyboard_input_access(&connect_to_compositor);
}

}  // namespace nodvane::platform
