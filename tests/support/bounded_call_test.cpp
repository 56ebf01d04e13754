#include "core/support/bounded_call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace nodvane {
namespace {

using namespace std::chrono_literals;

// A stand-in for the main loop: one thread that runs each task once the test lets it.
class HeldWorker {
 public:
  ~HeldWorker() {
    release();
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  PostTask poster() {
    return [this](std::function<void()> task) {
      thread_ = std::thread([this, task = std::move(task)] {
        released_.wait();
        task();
        ran_.set_value();
      });
    };
  }
  void release() {
    if (!released_once_.exchange(true)) {
      release_.set_value();
    }
  }
  void wait_until_ran() { ran_.get_future().wait(); }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> released_once_{false};
  std::promise<void> ran_;
  std::thread thread_;
};

TEST(CallWithBound, GivesTheTasksAnswerWhenItComesInTime) {
  HeldWorker worker;
  worker.release();
  const std::optional<std::string> answer = call_with_bound<std::string>(
      worker.poster(), [] { return std::string("pressed"); }, 60s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "pressed");
}

// The worker is held until the caller has given up; the task then runs late, on storage that must
// still exist (AddressSanitizer watches this), and changes nothing the caller sees.
TEST(CallWithBound, GivesUpAfterTheBoundAndTheLateTaskStillRunsSafely) {
  HeldWorker worker;
  auto ran_late = std::make_shared<std::atomic<bool>>(false);
  const std::optional<int> answer = call_with_bound<int>(
      worker.poster(),
      [ran_late] {
        ran_late->store(true);
        return 7;
      },
      50ms);
  EXPECT_FALSE(answer.has_value());
  EXPECT_FALSE(ran_late->load());
  worker.release();
  worker.wait_until_ran();
  EXPECT_TRUE(ran_late->load());
}

}  // namespace
}  // namespace nodvane
