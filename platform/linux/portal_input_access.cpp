// The portal route: keys go through the desktop's RemoteDesktop portal (GNOME, KDE on Wayland),
// which the person allows in the desktop's own dialog. Needs gio-2.0 and xdg-desktop-portal with
// a backend that implements RemoteDesktop.
//
// Named keys are sent as kernel key codes: GNOME's and KDE's keymaps have no key for keysyms such
// as F15, so sending the keysym would press nothing. Characters are sent as keysyms, which the
// compositor types with whatever key its keymap has for them.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "core/ports/platform.hpp"
#include "platform/linux/evdev_keys.hpp"
#include "platform/linux/input_access.hpp"
#include "platform/linux/portal_restore_token.hpp"
#include "platform/linux/portal_session.hpp"
#include "platform/linux/x11_keysyms.hpp"

namespace nodvane::platform {
namespace {

// How long the presence thread waits for the portal to take one key event. The loop goes on
// either way; a late answer is simply dropped.
constexpr std::chrono::milliseconds kKeyAnswerBound{2000};
constexpr std::chrono::milliseconds kProbe{5000};  // the first question may start the service

std::optional<PortalKeyEvent> event_for(const SynthKey& key, bool down) {
  if (const auto* named = std::get_if<NamedKey>(&key.value)) {
    const std::optional<int> code = evdev_key_code(*named);
    if (!code) {
      return std::nullopt;
    }
    return PortalKeyEvent{PortalKeyEvent::Kind::keycode, *code, down};
  }
  const unsigned long keysym = x11_keysym(key);
  if (keysym == 0) {
    return std::nullopt;
  }
  return PortalKeyEvent{PortalKeyEvent::Kind::keysym, static_cast<int>(keysym), down};
}

class PortalKeySynthesizer final : public KeySynthesizer {
 public:
  explicit PortalKeySynthesizer(PortalSession& session) : session_(session) {}

  Status press(const SynthKey& key) override { return send(key, true); }
  Status release(const SynthKey& key) override { return send(key, false); }
  Status click(const SynthKey& key) override {
    const Status down = send(key, true);
    if (!down) {
      return down;
    }
    return send(key, false);
  }

 private:
  Status send(const SynthKey& key, bool down) {
    const std::optional<PortalKeyEvent> event = event_for(key, down);
    if (!event) {
      return failure("the key has no code the portal can send");
    }
    return session_.send(*event, kKeyAnswerBound);
  }

  PortalSession& session_;
};

class PortalInputAccess final : public InputAccess {
 public:
  explicit PortalInputAccess(std::optional<std::filesystem::path> token_file)
      : session_(std::move(token_file)) {}

  bool granted() override { return session_.held(); }
  bool request() override {
    session_.start();
    return session_.held();
  }
  bool prepare_for_press() override { return session_.start_if_needed(); }
  GrantState grant() override { return session_.grant(); }
  Result<std::unique_ptr<KeySynthesizer>> create_synthesizer() override {
    return std::unique_ptr<KeySynthesizer>(std::make_unique<PortalKeySynthesizer>(session_));
  }

 private:
  PortalSession session_;
};

}  // namespace

// Asks the portal service for the RemoteDesktop interface's version: an answer means the
// interface is offered (the service exports only what one of its backends implements).
bool portal_remote_desktop_offered() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    return false;
  }
  const bool offered = remote_desktop_portal_version(bus, kProbe) != 0;
  g_object_unref(bus);
  return offered;
}

std::unique_ptr<InputAccess> make_portal_input_access() {
  std::optional<std::filesystem::path> token_file;
  if (const auto directory = user_config_directory()) {
    token_file = restore_token_path(*directory);
  }
  return std::make_unique<PortalInputAccess>(std::move(token_file));
}

}  // namespace nodvane::platform
