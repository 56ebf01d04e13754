#include "platform/linux/evdev_keys.hpp"

#include <gtest/gtest.h>

#include <set>

namespace nodvane::platform {
namespace {

// Kernel key codes as the compositors were seen to take them: F15 is 185 (mutter and the
// RemoteDesktop portal counted it as activity; it arrives as XF86Launch6 in GNOME's keymap).
TEST(EvdevKeyCode, MatchesTheKernelNumbers) {
  const std::pair<NamedKey, int> cases[] = {
      {NamedKey::F1, 59},     {NamedKey::F10, 68},      {NamedKey::F11, 87},
      {NamedKey::F12, 88},    {NamedKey::F13, 183},     {NamedKey::F15, 185},
      {NamedKey::F20, 190},   {NamedKey::Shift, 42},    {NamedKey::Control, 29},
      {NamedKey::Option, 56}, {NamedKey::Command, 125}, {NamedKey::Return, 28},
      {NamedKey::Escape, 1},  {NamedKey::Up, 103},      {NamedKey::Right, 106},
  };
  for (const auto& [key, code] : cases) {
    EXPECT_EQ(evdev_key_code(key), code) << static_cast<int>(key);
  }
}

TEST(EvdevKeyCode, EveryNamedKeyHasItsOwnCode) {
  std::set<int> seen;
  for (int index = static_cast<int>(NamedKey::F1); index <= static_cast<int>(NamedKey::Right);
       ++index) {
    const std::optional<int> code = evdev_key_code(static_cast<NamedKey>(index));
    ASSERT_TRUE(code.has_value()) << index;
    EXPECT_TRUE(seen.insert(*code).second) << "code " << *code << " used twice";
  }
}

}  // namespace
}  // namespace nodvane::platform
