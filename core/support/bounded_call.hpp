#pragma once

// Runs a task on another thread (the main loop, where some system services must be used) and
// waits for its answer no longer than a bound: a caller that must not hang, such as the presence
// loop, gets "no answer" instead and goes on. The answer's storage is shared with the task, so a
// task that runs after the caller gave up writes into memory that still exists and its answer is
// dropped. Whatever else the task uses must outlive it the same way: capture it by shared owner.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nodvane {

// Hands a task to the thread that runs it, e.g. post_to_main_loop.
using PostTask = std::function<void(std::function<void()>)>;

template <typename T>
std::optional<T> call_with_bound(const PostTask& post, std::function<T()> task,
                                 std::chrono::milliseconds bound) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    std::optional<T> value;
  };
  auto answer = std::make_shared<Answer>();
  post([answer, task = std::move(task)] {
    T value = task();
    {
      const std::lock_guard lock(answer->mutex);
      answer->value = std::move(value);
    }
    answer->given.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  if (!answer->given.wait_for(lock, bound, [&] { return answer->value.has_value(); })) {
    return std::nullopt;
  }
  return std::move(answer->value);
}

}  // namespace nodvane
