// nodvane-dispatch as a black box: a temporary HOME, JSON lines in, JSON lines out, restarts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/settings/config_json.hpp"
#include "tests/support/run_as_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
using json = nlohmann::json;

// A running tool: its process id, the write end of its input and the read end of its output.
struct RunningTool {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

// A tool that ends early closes its input while we still write to it. That must fail the test
// that wrote, not kill the whole test program with SIGPIPE.
void ignore_broken_pipes() {
  static const bool ignored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

// What the child could not do before running the tool: a step name and its errno, sent to the
// parent through a pipe that closes by itself when exec succeeds.
struct StartFailure {
  char step[16] = {};
  int error = 0;
};

[[noreturn]] void report_start_failure(int pipe, const char* step) {
  StartFailure failure;
  std::strncpy(failure.step, step, sizeof failure.step - 1);
  failure.error = errno;
  [[maybe_unused]] const auto written = ::write(pipe, &failure, sizeof failure);
  ::_exit(127);
}

// Starts `program` with HOME set to `home` (and no XDG_CONFIG_HOME), as `uid` when given and we
// are root. A child that could not become that user or run the program is a failure of the test,
// reported with its reason; the result then has no process.
RunningTool start_tool(const std::filesystem::path& home, const std::vector<std::string>& options,
                       std::optional<uid_t> uid = std::nullopt,
                       const std::filesystem::path& program = NODVANE_DISPATCH_PATH) {
  ignore_broken_pipes();
  int to_child[2];
  int from_child[2];
  int start_status[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0 ||
      ::pipe2(start_status, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  std::vector<std::string> args = {program.string()};
  args.insert(args.end(), options.begin(), options.end());
  const std::string home_var = "HOME=" + home.string();

  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    if (uid && !testing::become_user(*uid)) {
      report_start_failure(start_status[1], "become user");
    }
    std::vector<char*> argv;
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::string path_var = "PATH=/usr/bin:/bin";
    std::vector<char*> envp = {const_cast<char*>(home_var.c_str()), path_var.data(), nullptr};
    ::execve(argv[0], argv.data(), envp.data());
    report_start_failure(start_status[1], "exec");
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  ::close(start_status[1]);

  StartFailure failure;
  ssize_t got = 0;
  do {
    got = ::read(start_status[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(start_status[0]);
  if (got > 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::waitpid(child, nullptr, 0);
    ADD_FAILURE() << "could not start " << program
                  << (uid ? " as user " + std::to_string(*uid) : "") << ": " << failure.step << ": "
                  << std::strerror(failure.error);
    return {};
  }
  return {child, to_child[1], from_child[0]};
}

// Runs the tool, feeds it `input` and returns its output lines.
std::vector<std::string> run_tool(const std::filesystem::path& home, const std::string& input,
                                  const std::vector<std::string>& options = {"--trusted=yes"},
                                  std::optional<uid_t> uid = std::nullopt,
                                  const std::filesystem::path& program = NODVANE_DISPATCH_PATH) {
  const RunningTool tool = start_tool(home, options, uid, program);
  if (tool.pid < 0) {
    return {};
  }
  EXPECT_EQ(::write(tool.input, input.data(), input.size()), static_cast<ssize_t>(input.size()))
      << std::strerror(errno);
  ::close(tool.input);

  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(tool.output, buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(tool.output);
  int status = 0;
  ::waitpid(tool.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::set<std::string> names_in(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string line_of(const json& request) {
  return request.dump() + "\n";
}

std::string set_config_line(const Config& config) {
  return line_of(
      {{"cmd", "set_config"}, {"args", {{"config", json::parse(write_config_compact(config))}}}});
}

std::string ok_config(const Config& config) {
  return "{\"ok\":" + write_config_compact(config) + "}";
}

class DispatchTool : public ::testing::Test {
 protected:
  std::filesystem::path config_dir() const { return home_.path() / ".config" / "com.nodvane.app"; }
  std::filesystem::path settings_file() const { return config_dir() / "config.json"; }
  std::filesystem::path autostart_file() const {
    return home_.path() / ".config" / "autostart" / "com.nodvane.app.desktop";
  }
  // Where earlier versions put the entry.
  std::filesystem::path old_autostart_file() const {
    return home_.path() / ".config" / "autostart" / "Nodvane.desktop";
  }

  TempDir home_;
};

TEST_F(DispatchTool, FirstStartAnswersDefaultsAndWritesNoSettingsFile) {
  const auto lines = run_tool(home_.path(), line_of({{"cmd", "get_config"}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], ok_config(Config{}));
  EXPECT_TRUE(std::filesystem::is_directory(config_dir()));
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_FALSE(std::filesystem::exists(autostart_file()));
}

TEST_F(DispatchTool, SetConfigWritesTheFileAndARestartedToolReadsItBack) {
  Config config;
  config.enabled = true;
  config.key = {"K", {"Control"}};
  config.theme = "dark";
  config.open_on_startup = true;

  const auto first =
      run_tool(home_.path(), set_config_line(config) + line_of({{"cmd", "get_config"}}));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], ok_config(config));
  EXPECT_EQ(first[1], ok_config(config));
  EXPECT_EQ(read_text(settings_file()), write_config_indented(config));
  EXPECT_NE(read_text(autostart_file()).find("Exec=\"" NODVANE_DISPATCH_PATH "\""),
            std::string::npos)
      << read_text(autostart_file());
  EXPECT_NE(read_text(autostart_file()).find("\nName=Nodvane\n"), std::string::npos)
      << read_text(autostart_file());

  const auto second = run_tool(home_.path(), line_of({{"cmd", "get_config"}}));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], ok_config(config));
}

// Reads one line of the tool's output, without its line feed; empty at end of output.
std::string read_line(int output) {
  std::string line;
  char byte = 0;
  while (::read(output, &byte, 1) == 1 && byte != '\n') {
    line += byte;
  }
  return line;
}

// An entry left by an earlier version goes at start and at every save, whichever way Open on
// startup is set.
TEST_F(DispatchTool, StartAndEverySaveRemoveTheLoginEntryOfEarlierVersions) {
  for (const bool open_on_startup : {false, true}) {
    SCOPED_TRACE(open_on_startup ? "on" : "off");
    Config config;
    config.open_on_startup = open_on_startup;
    std::filesystem::create_directories(config_dir());
    write_text(settings_file(), write_config_indented(config));
    std::filesystem::create_directories(old_autostart_file().parent_path());
    write_text(old_autostart_file(), "[Desktop Entry]\nName=Nodvane\nExec=/opt/old/nodvane\n");

    const RunningTool tool = start_tool(home_.path(), {"--trusted=yes"});
    ASSERT_GE(tool.pid, 0);
    const std::string get_config = line_of({{"cmd", "get_config"}});
    ASSERT_EQ(::write(tool.input, get_config.data(), get_config.size()),
              static_cast<ssize_t>(get_config.size()));
    EXPECT_EQ(read_line(tool.output), ok_config(config));
    EXPECT_FALSE(std::filesystem::exists(old_autostart_file())) << "at start";
    EXPECT_EQ(std::filesystem::exists(autostart_file()), open_on_startup) << "at start";

    write_text(old_autostart_file(), "[Desktop Entry]\nName=Nodvane\nExec=/opt/old/nodvane\n");
    const std::string save = set_config_line(config);
    ASSERT_EQ(::write(tool.input, save.data(), save.size()), static_cast<ssize_t>(save.size()));
    EXPECT_EQ(read_line(tool.output), ok_config(config));
    EXPECT_FALSE(std::filesystem::exists(old_autostart_file())) << "at a save";
    EXPECT_EQ(std::filesystem::exists(autostart_file()), open_on_startup) << "at a save";

    ::close(tool.input);
    EXPECT_EQ(read_line(tool.output), "");
    ::close(tool.output);
    int status = 0;
    ::waitpid(tool.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

TEST_F(DispatchTool, InvalidSetConfigLeavesMemoryFileAndLoginItemUntouched) {
  Config config;
  config.open_on_startup = true;
  config.interval_secs = 30;
  ASSERT_EQ(run_tool(home_.path(), set_config_line(config)).size(), 1u);
  const std::string file_before = read_text(settings_file());
  const std::string autostart_before = read_text(autostart_file());

  json six_days = json::parse(write_config_compact(Config{}));
  six_days["days"].erase(6);
  six_days["open_on_startup"] = false;
  const auto lines =
      run_tool(home_.path(), line_of({{"cmd", "set_config"}, {"args", {{"config", six_days}}}}) +
                                 line_of({{"cmd", "get_config"}}));

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[0],
      R"({"err":"invalid args `config` for command `set_config`: invalid length 6, expected an array of length 7"})");
  EXPECT_EQ(lines[1], ok_config(config));
  EXPECT_EQ(read_text(settings_file()), file_before);
  EXPECT_EQ(read_text(autostart_file()), autostart_before);
}

TEST_F(DispatchTool, EveryLineGetsOneAnswerInOrder) {
  const std::string input = "not json\n" + line_of({{"cmd", "nope"}}) + line_of(json::array()) +
                            line_of({{"cmd", 5}}) + line_of({{"cmd", "input_permission_granted"}}) +
                            line_of({{"cmd", "request_input_permission"}, {"args", nullptr}}) +
                            line_of({{"cmd", "open_permission_settings"}});
  const auto lines = run_tool(home_.path(), input, {"--trusted=no"});
  ASSERT_EQ(lines.size(), 7u);
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(json::parse(lines[i]).begin().key(), "err") << lines[i];
  }
  EXPECT_EQ(lines[1], R"({"err":"Command nope not found"})");
  EXPECT_EQ(lines[4], R"({"ok":false})");
  EXPECT_EQ(lines[5], R"({"ok":false})");
  EXPECT_EQ(lines[6], R"({"ok":null})");
  EXPECT_EQ(run_tool(home_.path(), line_of({{"cmd", "input_permission_granted"}}))[0],
            R"({"ok":true})");
}

TEST_F(DispatchTool, SavesKilledHalfwayLeaveOnlyTheSettingsFileAfterTheNextSave) {
  // Each run gets a burst of saves (small enough to sit in the pipe whole), answers the first,
  // and is killed a random moment later, mostly in the middle of a save.
  std::string burst;
  Config config;
  for (int i = 0; i < 100; ++i) {
    config.interval_secs = 1000 + static_cast<std::uint64_t>(i);
    burst += set_config_line(config);
  }
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> pause_us(0, 4000);
  for (int run = 0; run < 150; ++run) {
    const RunningTool tool = start_tool(home_.path(), {"--trusted=yes"});
    ASSERT_GE(tool.pid, 0);
    ASSERT_EQ(::write(tool.input, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    char byte = 0;
    while (::read(tool.output, &byte, 1) == 1 && byte != '\n') {
    }
    ::usleep(static_cast<useconds_t>(pause_us(random)));
    ::kill(tool.pid, SIGKILL);
    int status = 0;
    ::waitpid(tool.pid, &status, 0);
    ::close(tool.input);
    ::close(tool.output);
    // Whatever the moment of the kill, the settings file is whole.
    const auto kept = read_config_text(read_text(settings_file()));
    ASSERT_TRUE(kept.ok()) << "run " << run << ": " << kept.error().message;
  }

  Config last;
  last.theme = "dark";
  const auto lines = run_tool(home_.path(), set_config_line(last));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], ok_config(last));
  EXPECT_EQ(names_in(config_dir()), std::set<std::string>{"config.json"});
  EXPECT_EQ(read_text(settings_file()), write_config_indented(last));
}

TEST_F(DispatchTool, SetConfigInAFolderTheUserCannotWriteSaysSoAndKeepsTheValue) {
  // The configuration folder and its parent exist but belong to someone else (root), so
  // neither the settings file nor the autostart folder can be made.
  const bool as_root = ::getuid() == 0;
  if (as_root && !testing::can_become_user(testing::kNobody)) {
    GTEST_SKIP() << "root cannot switch to user " << testing::kNobody << " here";
  }
  std::filesystem::create_directories(config_dir());
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(config_dir().c_str(), as_root ? 0755 : 0555);
  ::chmod(config_dir().parent_path().c_str(), as_root ? 0755 : 0555);
  Config config;
  config.enabled = true;
  config.open_on_startup = true;

  // The other user may not be able to reach the build folder (a clone in a folder only its owner
  // can enter), so root hands it a copy of the tool in a folder anyone can enter. The tool links
  // only system libraries, so the copy runs as the original does.
  TempDir program_dir;
  std::filesystem::path program = NODVANE_DISPATCH_PATH;
  if (as_root) {
    ::chmod(program_dir.path().c_str(), 0755);
    const auto copy = program_dir / "nodvane-dispatch";
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    program = copy;
  }

  const auto lines =
      run_tool(home_.path(), set_config_line(config) + line_of({{"cmd", "get_config"}}),
               {"--trusted=yes"}, testing::kNobody, program);

  ::chmod(config_dir().parent_path().c_str(), 0755);
  ::chmod(config_dir().c_str(), 0755);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(json::parse(lines[0]),
            json({{"err", "could not save settings to " + settings_file().string() +
                              ": Permission denied; could not turn on Open on startup: "
                              "cannot create " +
                              autostart_file().parent_path().string() + ": Permission denied"}}));
  EXPECT_EQ(lines[1], ok_config(config)) << "the settings are kept in memory";
  EXPECT_TRUE(std::filesystem::is_empty(config_dir()));
}

}  // namespace
}  // namespace nodvane
