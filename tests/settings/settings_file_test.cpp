// Loading and saving config.json: defaults on any problem, the file never touched by a load,
// atomic replacement on save.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "core/settings/config_json.hpp"
#include "core/settings/settings_file.hpp"
#include "tests/support/run_as_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane {
namespace {

using testing::can_become_user;
using testing::kNobody;
using testing::read_text;
using testing::run_as_user;
using testing::TempDir;
using testing::write_text;

// Joins `count` copies of `entry` into a JSON array, with a comma before each copy but the first:
// `seven_days("{}", 6)` gives `[{},{},{},{},{},{}]`.
std::string seven_days(const std::string& entry, int count = 7) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    out += (i ? "," : "") + entry;
  }
  return out + "]";
}

struct LoadCase {
  const char* name;
  std::string content;
  // True when the content must load as `Config{}`, false when it must load as the switched-on
  // config built in the test.
  bool loads_as_default;
};

TEST(LoadConfig, BadFilesGiveTheDefaultsAndStayUnchanged) {
  // The result expected of the one good row. Without that row a loader that ignored the file and
  // returned defaults each time would pass the whole table.
  Config switched_on;
  switched_on.enabled = true;
  // Several of the bad rows also carry a readable `"enabled": true`. A reader that kept the good
  // part of a damaged file would return a switched-on config and so differ from the defaults.
  const std::vector<LoadCase> cases = {
      {"empty file", "", true},
      {"byte-order mark", "\xEF\xBB\xBF{\"enabled\": true}", true},
      {"invalid UTF-8 outside strings", "{\"enabled\": true}\xC0", true},
      {"invalid UTF-8 in a string", "{\"theme\": \"\xE2\x82\"}", true},
      {"syntax error", "{\"enabled\": true,", true},
      {"six days", "{\"enabled\": true, \"days\": " + seven_days("{}", 6) + "}", true},
      {"repeated key", "{\"enabled\": true, \"enabled\": true}", true},
      {"wrong type", "{\"enabled\": \"true\"}", true},
      {"only enabled", "{\"enabled\": true}", false},
  };
  for (const LoadCase& test : cases) {
    SCOPED_TRACE(test.name);
    // A new directory for each row, so that the count of entries at the end sees only what this
    // row's load left behind.
    TempDir dir;
    const auto file = dir / "config.json";
    write_text(file, test.content);
    ::chmod(file.c_str(), 0640);
    // Taken after the write and the chmod, just before the load. A load that wrote the same bytes
    // back would pass the content check but move this time.
    const auto before = std::filesystem::last_write_time(file);

    const Config loaded = load_config_from(file);

    EXPECT_EQ(loaded, test.loads_as_default ? Config{} : switched_on);
    EXPECT_EQ(read_text(file), test.content);
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
    // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a file
    // that was recreated instead of left alone would show here.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    // Counts the directory's entries. One is config.json itself; a backup or temporary file would
    // make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(LoadConfig, MissingFileOrNoPathGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(load_config_from(dir / "config.json"), Config{});
  EXPECT_EQ(load_config_from(std::nullopt), Config{});
  // Has to come before the directory is created below, since it proves that the two loads above
  // made nothing.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A directory where the file should be is unreadable as a file, not a crash.
  std::filesystem::create_directory(dir / "config.json");
  EXPECT_EQ(load_config_from(dir / "config.json"), Config{});
}

TEST(SaveConfig, SaveThenLoadGivesTheSameConfigAndTheIndentedText) {
  TempDir dir;
  const auto file = dir / "config.json";
  // Every member set here differs from its default, so a member lost on the way out or back makes
  // the comparison fail. The theme has a letter outside ASCII to take UTF-8 through both
  // directions.
  Config config;
  config.enabled = true;
  config.key = {"k", {"Control", "Shift"}};
  config.days[6] = DaySchedule{true, 22, 15, 6, 45};
  config.interval_secs = 3;
  config.theme = "sépia";

  ASSERT_TRUE(save_config_to(file, config));
  // Compares the whole file with the writer's text, so even an extra byte at the end fails.
  EXPECT_EQ(read_text(file), write_config_indented(config));
  EXPECT_EQ(load_config_from(file), config);

  // A second save replaces the whole content, even with shorter text.
  ASSERT_TRUE(save_config_to(file, Config{}));
  // Writing over the old file without cutting it would leave the tail of the longer first text
  // after the new one.
  EXPECT_EQ(read_text(file), write_config_indented(Config{}));
}

TEST(SaveConfig, NewFileGetsReadWriteBitsLessTheUmask) {
  // The permission bits expected from 0666 are 0644 for mask 022, 0600 for 077 and 0666 for 0. The
  // last shows that the save adds no restriction of its own.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    TempDir dir;
    // The umask belongs to the whole process. It is changed only around the save, after the
    // temporary directory has been made under the usual mask.
    const mode_t previous = ::umask(mask);
    // Kept in a variable and asserted after the umask is restored: a failed ASSERT returns from
    // the test at once and would leave the changed mask to the tests that follow.
    const bool saved = save_config_to(dir / "config.json", Config{}).ok();
    ::umask(previous);
    ASSERT_TRUE(saved);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
  }
}

TEST(SaveConfig, UnwritableDirectoryFailsWithThePathAndTheReasonAndLeavesTheOldFile) {
  // Root may write whatever the permission bits say, so as root the save has to run under another
  // user. If that switch is impossible, the failure cannot be provoked.
  if (::getuid() == 0 && !can_become_user(kNobody)) {
    GTEST_SKIP() << "root cannot switch to user " << kNobody << " here";
  }
  TempDir dir;
  const auto file = dir / "config.json";
  write_text(file, "{\"enabled\": true}");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(file.c_str(), 0644);
  // The two ways to an unwritable directory: as root, 0755 already keeps the other user from
  // writing; as an ordinary user, who owns the directory, the write bit has to go.
  if (::getuid() != 0) {
    ::chmod(dir.path().c_str(), 0555);
  }

  // The child answers through its exit status: 0 for the expected failure text.
  const int status = run_as_user(kNobody, [&] {
    // No EXPECT is used in here, because a failure recorded in the child process would not reach
    // the parent's test result.
    const Status saved = save_config_to(file, Config{});
    if (saved.ok()) {
      return 1;
    }
    return saved.error().message ==
                   "could not save settings to " + file.string() + ": Permission denied"
               ? 0
               : 2;
  });

  EXPECT_EQ(status, 0) << "1: the save succeeded, 2: the text was not the expected one";
  EXPECT_EQ(read_text(file), "{\"enabled\": true}");
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file may be left behind";
}

TEST(SaveConfig, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  const auto file = dir / "config.json";
  struct FailureCase {
    const char* name;
    std::function<void()> arrange;
    std::string reason;
  };
  // The rows run in order on one shared path, and the read-only row has to stay last: the check
  // after the loop reads the "old" it writes.
  const std::vector<FailureCase> cases = {
      {"a directory in the way", [&] { std::filesystem::create_directory(file); },
       "Is a directory"},
      {"a read-only file",
       [&] {
         // The directory stays writable, so renaming a new file over this one would succeed. The
         // refusal expected here therefore depends on the mode of the file itself.
         write_text(file, "old");
         ::chmod(file.c_str(), 0444);
       },
       "the file is read-only"},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears what the row before left, be it a file or a directory; a path that does not exist is
    // no error.
    std::filesystem::remove_all(file);
    test.arrange();
    const Status saved = save_config_to(file, Config{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message,
              "could not save settings to " + file.string() + ": " + test.reason);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
  // The refused save must leave the read-only file's content as it was.
  EXPECT_EQ(read_text(file), "old");
  const Status no_path = save_config_to(std::nullopt, Config{});
  ASSERT_FALSE(no_path.ok());
  EXPECT_EQ(no_path.error().message, "could not save settings: no home directory is known");
}

TEST(SaveConfig, ReplacementKeepsTheFilesPermissionBits) {
  TempDir dir;
  const auto file = dir / "config.json";
  ASSERT_TRUE(save_config_to(file, Config{}));
  ::chmod(file.c_str(), 0600);
  // Under this mask a new file would get 0644. Finding 0600 afterwards shows that the bits came
  // from the file being replaced.
  const mode_t previous = ::umask(022);
  Config config;
  config.enabled = true;
  const Status saved = save_config_to(file, config);
  ::umask(previous);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask 07777 takes in the set-user, set-group and sticky bits too, so none of them may
  // appear either.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(load_config_from(file), config);
}

// Renaming a new file onto the link's own path would turn the link into a plain file and leave the
// target with its old text. The two checks at the end catch one half each.
TEST(SaveConfig, LinkedFileIsReplacedAtItsTargetAndTheLinkSurvives) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dotfiles");
  const auto target = dir / "dotfiles" / "nodvane.json";
  write_text(target, "{}");
  const auto link = dir / "config.json";
  std::filesystem::create_symlink(target, link);

  ASSERT_TRUE(save_config_to(link, Config{}));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_text(target), write_config_indented(Config{}));
}

TEST(SettingsFilePath, CreatesTheDirectoryAndFollowsTheEnvironment) {
  TempDir dir;
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied because a later setenv may invalidate the text that getenv points to. The pointer
  // itself is used afterwards only to tell whether the variable was set.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  ::setenv("XDG_CONFIG_HOME", (dir / "conf").c_str(), 1);

  const auto path = settings_file_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, dir / "conf" / "com.nodvane.app" / "config.json");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "conf" / "com.nodvane.app"));
  EXPECT_FALSE(std::filesystem::exists(*path)) << "resolving the path never creates the file";

  // Through the real path: a load creates nothing, a save creates the file.
  EXPECT_EQ(load_config(), Config{});
  EXPECT_FALSE(std::filesystem::exists(*path));
  // A theme other than the default, so that the load below can match only if it read the saved
  // file.
  Config config;
  config.theme = "dark";
  EXPECT_TRUE(save_config(config).ok());
  EXPECT_EQ(load_config(), config);

  // A file standing where the directory should be: loading gives defaults, saving fails.
  write_text(dir / "blocked", "");
  ::setenv("XDG_CONFIG_HOME", (dir / "blocked").c_str(), 1);
  // The configuration directory would have to be made inside a plain file, which cannot work. The
  // load hides that behind the defaults, while the save below must report it.
  EXPECT_EQ(load_config(), Config{});
  const Status saved = save_config(config);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message,
            "could not save settings to " +
                (dir / "blocked" / "com.nodvane.app" / "config.json").string() +
                ": Not a directory");
  EXPECT_EQ(read_text(dir / "blocked"), "");

  // Puts the variable back as it was, and keeps "not set" apart from "set to empty".
  if (old_xdg) {
    ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace nodvane
