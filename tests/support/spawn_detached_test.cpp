// Started helper processes are never waited for and never left behind as zombies.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "core/support/spawn_detached.hpp"
#include "tests/support/temp_dir.hpp"

namespace nodvane {
namespace {

// True once the process table no longer holds `pid` (a zombie still has a /proc entry).
bool gone_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string proc = "/proc/" + std::to_string(pid);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat info {};
    if (::stat(proc.c_str(), &info) != 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(SpawnDetached, ChildRunsWithItsArgumentsAndIsReaped) {
  testing::TempDir dir;
  const auto marker = dir / "ran";
  const auto started = spawn_detached("touch", {marker.string()});
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_TRUE(gone_within(started.value(), std::chrono::seconds(30)));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(SpawnDetached, ReturnsWithoutWaitingForTheChild) {
  const auto started = spawn_detached("sleep", {"30"});
  ASSERT_TRUE(started.ok());
  // Still running: the call came back before the child ended.
  struct stat info {};
  EXPECT_EQ(::stat(("/proc/" + std::to_string(started.value())).c_str(), &info), 0);
  ::kill(started.value(), SIGTERM);
  EXPECT_TRUE(gone_within(started.value(), std::chrono::seconds(30)));
}

TEST(SpawnDetached, MissingProgramIsAnError) {
  const auto started = spawn_detached("nodvane-no-such-program", {});
  EXPECT_FALSE(started.ok());
}

}  // namespace
}  // namespace nodvane
