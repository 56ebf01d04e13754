// The main loop that a window-less front of the core runs: tasks from any thread run on the loop's
// own thread, each thread's tasks in the order posted, and quitting waits for what came before.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "core/ports/main_loop.hpp"

namespace nodvane {
namespace {

TEST(MainLoop, RunsEveryTaskOnItsOwnThreadInOrderAndQuitsAfterThem) {
  constexpr int kThreads = 4;
  constexpr int kTasksEach = 2000;
  const std::thread::id loop_thread = std::this_thread::get_id();
  // Touched only by tasks, which all run on the loop's thread: no lock, and ThreadSanitizer in
  // the sanitizer build would see it if they did not.
  std::vector<std::vector<int>> seen(kThreads);
  int off_thread = 0;
  bool quit_seen_early = false;

  // Posted before the loop runs: it must run once the loop starts.
  platform::post_to_main_loop([&] { seen[0].push_back(-1); });
  std::thread producers([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kTasksEach; ++i) {
          platform::post_to_main_loop([&, t, i] {
            off_thread += std::this_thread::get_id() != loop_thread ? 1 : 0;
            seen[static_cast<std::size_t>(t)].push_back(i);
          });
        }
      });
    }
    for (auto& thread : threads) {
      thread.join();
    }
    platform::quit_main_loop();
    // Posted after the quit: it must not have run when the loop returns.
    platform::post_to_main_loop([&] { quit_seen_early = true; });
  });
  platform::run_main_loop();
  producers.join();

  EXPECT_EQ(off_thread, 0);
  EXPECT_FALSE(quit_seen_early);
  for (int t = 0; t < kThreads; ++t) {
    std::vector<int> expected;
    if (t == 0) {
      expected.push_back(-1);
    }
    for (int i = 0; i < kTasksEach; ++i) {
      expected.push_back(i);
    }
    EXPECT_EQ(seen[static_cast<std::size_t>(t)], expected) << "thread " << t;
  }

  // The task posted after the quit runs at the next start, first.
  platform::post_to_main_loop([] { platform::quit_main_loop(); });
  platform::run_main_loop();
  EXPECT_TRUE(quit_seen_early);
}

// The presence thread is never joined, so it may post while the process is exiting. Here an exit
// handler stands in for it: registered before the queue first exists, it runs after the queue's
// static destructor would have run, and under AddressSanitizer a destroyed queue is a
// use-after-free that ends the child with a report instead of status 0.
void post_during_exit() {
  platform::post_to_main_loop([] {});
}

TEST(MainLoopDeathTest, APostDuringProcessExitFindsTheQueueStillThere) {
  // A fresh process for the statement, in which nothing has touched the queue yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(post_during_exit);
        platform::post_to_main_loop([] {});
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nodvane
