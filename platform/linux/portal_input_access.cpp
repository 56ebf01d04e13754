// The portal route: keys go through the desktop's RemoteDesktop portal (GNOME, KDE on Wayland),
// which the person allows in the desktop's own dialog. Needs gio-2.0 and xdg-desktop-portal with
// a backend that implements RemoteDesktop.
//
// Named keys are sent as kernel key codes: GNOME's and KDE's keymaps have no key for keysyms such
// as F15, so sending the keysym would press nothing. Characters are sent as keysyms, which the
// compositor types with whatever key its keymap has for them. A few kernel key codes are system
// actions in the desktop's keymap (portal_system_keys.hpp): those are refused, never sent.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/ports/platform.hpp"
#include "platform/linux/evdev_keys.hpp"
#include "platform/linux/input_access.hpp"
#include "platform/linux/portal_restore_token.hpp"
#include "platform/linux/portal_session.hpp"
#include "platform/linux/portal_system_keys.hpp"
#include "platform/linux/x11_keysyms.hpp"

namespace nodvane::platform {
namespace {

// How long the presence thread waits for the portal to take one key event. The loop goes on
// either way; a late answer is simply dropped.
constexpr std::chrono::milliseconds kKeyAnswerBound{2000};
// The route probe's bound. The first question may start the service, which can take longer at
// login; an unanswered probe leaves the route unknown and is asked again, so this bound only
// says when to stop waiting for this one answer.
constexpr std::chrono::milliseconds kProbe{5000};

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

  std::optional<std::string> refusal(const SynthKey& key) const override {
    if (const std::optional<std::string_view> why = portal_refusal(key)) {
      return std::string(*why);
    }
    return std::nullopt;
  }

 private:
  // Refuses here too, so that no caller that skipped refusal() can post a system key.
  Status send(const SynthKey& key, bool down) {
    if (std::optional<std::string> why = refusal(key)) {
      return failure(std::move(*why));
    }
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
  void renew() override { session_.renew_if_silent(); }
  Result<std::unique_ptr<KeySynthesizer>> create_synthesizer() override {
    return std::unique_ptr<KeySynthesizer>(std::make_unique<PortalKeySynthesizer>(session_));
  }

 private:
  PortalSession session_;
};

}  // namespace

namespace {

using ProbeAnswer = void (*)(PortalOffer offer);

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  const auto answered = reinterpret_cast<ProbeAnswer>(data);
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) {
    answered(PortalOffer::not_offered);  // no session bus, so no portal on it
    return;
  }
  ask_remote_desktop_version(bus, static_cast<int>(kProbe.count()),
                             [answered](unsigned version, const GError* error) {
                               if (version != 0) {
                                 answered(PortalOffer::offered);
                               } else if (error != nullptr) {
                                 answered(portal_offer_from_error(error));
                               } else {
                                 answered(PortalOffer::not_offered);
                               }
                             });
  g_object_unref(bus);
}

}  // namespace

// The interface's version: an answer means the interface is offered (the service exports only
// what one of its backends implements).
void ask_portal_remote_desktop(void (*answered)(PortalOffer offer)) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, reinterpret_cast<gpointer>(answered));
}

PortalOffer portal_offer_from_error(const GError* error) {
  if (error == nullptr || error->domain != G_DBUS_ERROR) {
    return PortalOffer::unknown;  // among them our own bound passing (G_IO_ERROR_TIMED_OUT)
  }
  switch (static_cast<GDBusError>(error->code)) {
    // Nobody has the name and nothing can be started for it, or the service has no such thing.
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_PROPERTY:
    case G_DBUS_ERROR_INVALID_ARGS:
    case G_DBUS_ERROR_NOT_SUPPORTED:
    case G_DBUS_ERROR_ACCESS_DENIED:
    // The bus tried to start the service and it could not run: this session has no portal that
    // works, which is an answer too.
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      return PortalOffer::not_offered;
    default:
      // No reply, the bus's own start timeout, a fork or memory shortage: nothing was said.
      return PortalOffer::unknown;
  }
}

std::unique_ptr<InputAccess> make_portal_input_access() {
  std::optional<std::filesystem::path> token_file;
  if (const auto directory = user_config_directory()) {
    token_file = restore_token_path(*directory);
  }
  return std::make_unique<PortalInputAccess>(std::move(token_file));
}

}  // namespace nodvane::platform
