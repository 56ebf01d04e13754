// The pure rules behind the desktop's grant on Linux: which restore tokens are kept and passed on,
// which portal backend is watched for each desktop, and how the session's lock sources merge.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/portal_restore_token.hpp"
#include "platform/linux/portal_session.hpp"
#include "platform/linux/session_state_watch.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane::platform {
namespace {

struct TokenCase {
  const char* text;
  bool kept;
};

// xdg-desktop-portal refuses a whole session over a token that is not a UUID, so only UUIDs are
// stored, and a stored file holding anything else is read as none and removed.
TEST(RestoreToken, OnlyUuidsAreKeptAndPassedOn) {
  const TokenCase cases[] = {
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
      {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", true},
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca427\n", true},  // as the file stores it
      {"", false},
      {"token-1", false},
      {"stale-token", false},
      {"1b4e28ba2fa111d2883f0016d3cca427", false},        // no hyphens
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca42", false},     // one digit short
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca4271", false},   // one too many
      {"1b4e28ba-2fa1-11d2-883f_0016d3cca427", false},    // wrong separator
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca42g", false},    // not hexadecimal
      {"{1b4e28ba-2fa1-11d2-883f-0016d3cca427}", false},  // braces
      {"1b4e28ba-2fa1-11d2-883f-0016d3cca427 ", false},
  };
  testing::TempDir home;
  const std::filesystem::path file = restore_token_path(home.path() / "config");
  for (const TokenCase& c : cases) {
    std::string text = c.text;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    const auto loaded = load_restore_token(file);
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    EXPECT_EQ(restore_token_is_uuid(text), c.kept) << '"' << c.text << '"';
    EXPECT_EQ(loaded.has_value(), c.kept) << '"' << c.text << '"';
    EXPECT_EQ(std::filesystem::exists(file), c.kept) << "a refused token stays: " << c.text;

    drop_restore_token(file);
    store_restore_token(file, text);
    EXPECT_EQ(std::filesystem::exists(file), c.kept) << "stored: " << c.text;
    if (c.kept) {
      EXPECT_EQ(load_restore_token(file), text);
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
}

TEST(RestoreToken, StoringAnUnusableTokenRemovesTheOldOne) {
  testing::TempDir home;
  const std::filesystem::path file = restore_token_path(home.path());
  store_restore_token(file, "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
  ASSERT_TRUE(std::filesystem::exists(file));
  store_restore_token(file, "token-2");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(RemoteDesktopBackend, FollowsTheDesktopList) {
  const std::pair<const char*, const char*> cases[] = {
      {"GNOME", "org.freedesktop.impl.portal.desktop.gnome"},
      {"ubuntu:GNOME", "org.freedesktop.impl.portal.desktop.gnome"},
      {"gnome", "org.freedesktop.impl.portal.desktop.gnome"},
      {"KDE", "org.freedesktop.impl.portal.desktop.kde"},
      {"KDE:GNOME", "org.freedesktop.impl.portal.desktop.kde"},  // the first one named wins
      {"GNOME-Classic:GNOME", "org.freedesktop.impl.portal.desktop.gnome"},
      {"sway", nullptr},
      {"XFCE", nullptr},
      {"GNOMEish", nullptr},
      {"", nullptr},
      {":", nullptr},
  };
  for (const auto& [desktop, backend] : cases) {
    const auto name = remote_desktop_backend_name(desktop);
    if (backend == nullptr) {
      EXPECT_FALSE(name.has_value()) << desktop;
    } else {
      EXPECT_EQ(name, backend) << desktop;
    }
  }
}

struct MergeCase {
  const char* sources;
  SessionSources given;
  SessionState expected;
};

// Locked when any source says so; unknown only when none can tell, and then nothing is held back.
TEST(SessionSources, MergeIntoOneState) {
  const std::optional<bool> unknown;
  const MergeCase cases[] = {
      {"nothing answers", {unknown, unknown, unknown, unknown}, {unknown, unknown}},
      {"logind alone, unlocked", {false, true, unknown, unknown}, {false, true}},
      {"logind alone, locked", {true, true, unknown, unknown}, {true, true}},
      {"logind locked, GNOME not yet", {true, true, false, unknown}, {true, true}},
      {"GNOME's shield up, logind not yet", {false, true, true, unknown}, {true, true}},
      {"GNOME alone (no logind)", {unknown, unknown, true, unknown}, {true, unknown}},
      {"KDE's locker alone", {unknown, unknown, unknown, false}, {false, unknown}},
      {"KDE's locker up", {unknown, unknown, unknown, true}, {true, unknown}},
      {"another session in front", {false, false, false, unknown}, {false, false}},
  };
  for (const MergeCase& c : cases) {
    EXPECT_EQ(merge_session_sources(c.given), c.expected) << c.sources;
  }
}

}  // namespace
}  // namespace nodvane::platform
