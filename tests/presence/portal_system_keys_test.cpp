// The keys the portal route refuses, held against the desktop's default keymap as the compositor
// compiles it: the portal's kernel key codes are read through that keymap, so a key whose keysym
// there is a system action must be refused, and every other sendable key must be a plain key.

#include "platform/linux/portal_system_keys.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/presence/key_names.hpp"
#include "platform/linux/evdev_keys.hpp"

namespace nodvane::platform {
namespace {

struct ContextDeleter {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using DesktopKeymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

// What GNOME and KDE compile when the person chose nothing else: rules evdev, model pc105,
// layout us. The XKB data is the system's (xkb-data); the environment's XKB_DEFAULT_* variables
// are ignored so that the test reads the same keymap wherever it runs.
DesktopKeymap default_desktop_keymap() {
  const std::unique_ptr<xkb_context, ContextDeleter> context(
      xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!context) {
    return nullptr;
  }
  const xkb_rule_names names{"evdev", "pc105", "us", nullptr, nullptr};
  return DesktopKeymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// The level-0 keysym's name of the key a kernel code presses (XKB key codes are kernel codes
// plus 8); "NoSymbol" where the keymap gives that key nothing.
std::string keysym_name(xkb_keymap* keymap, int kernel_code) {
  const xkb_keysym_t* syms = nullptr;
  const int count = xkb_keymap_key_get_syms_by_level(
      keymap, static_cast<xkb_keycode_t>(kernel_code + 8), 0, 0, &syms);
  const xkb_keysym_t sym = count > 0 ? syms[0] : XKB_KEY_NoSymbol;
  char name[64] = {};
  xkb_keysym_get_name(sym, name, sizeof name);
  return name;
}

// XF86 keysyms are the keys of actions: media, microphone, settings, launchers. Of them, only
// the launcher keys XF86Launch0..F carry no action until the person binds one: GNOME's default
// shortcuts (its settings schemas) name none of them. KDE's default shortcuts could not be read
// here: no Plasma shortcut files are installed beside KWin. F14-F18 are XF86Launch5-9 in this keymap, and F15 is the
// keysym the default key arrives as on GNOME and KDE.
bool is_system_action(std::string_view keysym) {
  return keysym.starts_with("XF86") && !keysym.starts_with("XF86Launch");
}

bool refused(NamedKey key) {
  for (const PortalSystemKey& system_key : portal_system_keys()) {
    if (system_key.key == key) {
      return true;
    }
  }
  return false;
}

TEST(PortalSystemKeys, AreExactlyTheSendableKeysThatAreSystemActionsInTheDefaultKeymap) {
  const DesktopKeymap keymap = default_desktop_keymap();
  ASSERT_TRUE(keymap) << "the default keymap did not compile: is xkb-data installed?";
  for (int index = static_cast<int>(NamedKey::F1); index <= static_cast<int>(NamedKey::Right);
       ++index) {
    const auto key = static_cast<NamedKey>(index);
    const std::optional<int> code = evdev_key_code(key);
    if (!code) {
      continue;  // not sendable on the portal route at all
    }
    const std::string keysym = keysym_name(keymap.get(), *code);
    EXPECT_EQ(refused(key), is_system_action(keysym))
        << "key " << index << " (kernel code " << *code << ") is " << keysym;
    if (refused(key)) {
      EXPECT_TRUE(keysym.starts_with("XF86")) << keysym;
    }
  }
}

// The reason names its own key by the name the page records (so two rows' texts cannot be
// swapped unseen) and ends the way the page recognises a refusal by.
TEST(PortalSystemKeys, EachReasonNamesItsKeyAndAsksForAnother) {
  ASSERT_FALSE(portal_system_keys().empty());
  for (const PortalSystemKey& system_key : portal_system_keys()) {
    const std::string_view reason = system_key.reason;
    const std::string_view first_word = reason.substr(0, reason.find(' '));
    EXPECT_EQ(parse_key_name(first_word), SynthKey::named(system_key.key)) << reason;
    EXPECT_TRUE(reason.ends_with("; choose another key")) << reason;
  }
}

TEST(PortalSystemKeys, RefusalGivesTheTableReasonForNamedKeysOnly) {
  for (int index = static_cast<int>(NamedKey::F1); index <= static_cast<int>(NamedKey::Right);
       ++index) {
    const auto key = static_cast<NamedKey>(index);
    const std::optional<std::string_view> why = portal_refusal(SynthKey::named(key));
    EXPECT_EQ(why.has_value(), refused(key)) << index;
    for (const PortalSystemKey& system_key : portal_system_keys()) {
      if (system_key.key == key) {
        EXPECT_EQ(why, system_key.reason) << index;
      }
    }
  }
  // Characters go as keysyms, which the desktop types as text: never a system action.
  for (const char32_t character : {U'k', U'1', U' ', U'\u00e9', U'\u20ac'}) {
    EXPECT_FALSE(portal_refusal(SynthKey::character(character)).has_value())
        << static_cast<unsigned>(character);
  }
}

}  // namespace
}  // namespace nodvane::platform
