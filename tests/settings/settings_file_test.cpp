// Loading and saving config.json: defaults on any problem, the file never touched by a load,
// atomic replacement on save.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/settings/config_json.hpp"
#include "core/settings/settings_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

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
  bool loads_as_default;
};

TEST(LoadConfig, BadFilesGiveTheDefaultsAndStayUnchanged) {
  Config switched_on;
  switched_on.enabled = true;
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
    TempDir dir;
    const auto file = dir / "config.json";
    write_text(file, test.content);
    ::chmod(file.c_str(), 0640);
    const auto before = std::filesystem::last_write_time(file);

    const Config loaded = load_config_from(file);

    EXPECT_EQ(loaded, test.loads_as_default ? Config{} : switched_on);
    EXPECT_EQ(read_text(file), test.content);
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(LoadConfig, MissingFileOrNoPathGivesDefaultsAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(load_config_from(dir / "config.json"), Config{});
  EXPECT_EQ(load_config_from(std::nullopt), Config{});
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A directory where the file should be is unreadable as a file, not a crash.
  std::filesystem::create_directory(dir / "config.json");
  EXPECT_EQ(load_config_from(dir / "config.json"), Config{});
}

TEST(SaveConfig, SaveThenLoadGivesTheSameConfigAndTheIndentedText) {
  TempDir dir;
  const auto file = dir / "config.json";
  Config config;
  config.enabled = true;
  config.key = {"k", {"Control", "Shift"}};
  config.days[6] = DaySchedule{true, 22, 15, 6, 45};
  config.interval_secs = 3;
  config.theme = "sépia";

  ASSERT_TRUE(save_config_to(file, config));
  EXPECT_EQ(read_text(file), write_config_indented(config));
  EXPECT_EQ(load_config_from(file), config);

  // A second save replaces the whole content, even with shorter text.
  ASSERT_TRUE(save_config_to(file, Config{}));
  EXPECT_EQ(read_text(file), write_config_indented(Config{}));
}

TEST(SaveConfig, NewFileGetsReadWriteBitsLessTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    TempDir dir;
    const mode_t previous = ::umask(mask);
    const bool saved = save_config_to(dir / "config.json", Config{});
    ::umask(previous);
    ASSERT_TRUE(saved);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
  }
}

// Runs `body` in a child process with the given user id (when we are root) and returns its exit
// status; root ignores permission bits, so an unwritable directory can only be shown that way.
int run_as_user(uid_t uid, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(SaveConfig, UnwritableDirectoryFailsAndLeavesTheOldFile) {
  TempDir dir;
  const auto file = dir / "config.json";
  write_text(file, "{\"enabled\": true}");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(file.c_str(), 0644);
  const uid_t nobody = 65534;
  if (::getuid() != 0) {
    ::chmod(dir.path().c_str(), 0555);
  }

  const int status = run_as_user(nobody, [&] { return save_config_to(file, Config{}) ? 1 : 0; });

  EXPECT_EQ(status, 0) << "the save should have failed";
  EXPECT_EQ(read_text(file), "{\"enabled\": true}");
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file may be left behind";
}

TEST(SaveConfig, ReadOnlyFileIsLeftAlone) {
  TempDir dir;
  const auto file = dir / "config.json";
  write_text(file, "old");
  ::chmod(file.c_str(), 0444);
  EXPECT_FALSE(save_config_to(file, Config{}));
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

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
  Config config;
  config.theme = "dark";
  save_config(config);
  EXPECT_EQ(load_config(), config);

  // A file standing where the directory should be: loading gives defaults, saving fails quietly.
  write_text(dir / "blocked", "");
  ::setenv("XDG_CONFIG_HOME", (dir / "blocked").c_str(), 1);
  EXPECT_EQ(load_config(), Config{});
  save_config(config);
  EXPECT_EQ(read_text(dir / "blocked"), "");

  if (old_xdg) {
    ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace nodvane
