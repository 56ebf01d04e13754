// The main loop on Linux: GLib's default main context, which is also where GDBus delivers
// signals and method replies. Tasks wait in a queue of their own and run in the order they were
// posted: GLib promises no order among separate idle sources. Needs glib-2.0.

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

#include "core/ports/main_loop.hpp"

namespace nodvane::platform {
namespace {

struct TaskQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool drain_scheduled = false;
};

TaskQueue& task_queue() {
  static TaskQueue queue;
  return queue;
}

GMainLoop* main_loop() {
  static GMainLoop* const loop = g_main_loop_new(nullptr, FALSE);
  return loop;
}

// Runs the queued tasks, one at a time, without holding the lock while a task runs: a task may
// post another. A task that quits the loop is the last to run in it; what was posted after the
// quit waits, with this source kept, for the loop's next run.
gboolean drain_tasks(gpointer) {
  TaskQueue& queue = task_queue();
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.tasks.empty()) {
        queue.drain_scheduled = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    task();
    if (!g_main_loop_is_running(main_loop())) {
      std::lock_guard lock(queue.mutex);
      queue.drain_scheduled = !queue.tasks.empty();
      return queue.drain_scheduled ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
  }
}

}  // namespace

void run_main_loop() {
  g_main_loop_run(main_loop());
}

void post_to_main_loop(std::function<void()> task) {
  TaskQueue& queue = task_queue();
  bool schedule = false;
  {
    std::lock_guard lock(queue.mutex);
    queue.tasks.push_back(std::move(task));
    schedule = !std::exchange(queue.drain_scheduled, true);
  }
  if (schedule) {
    g_idle_add(drain_tasks, nullptr);  // attaches to the default context; safe from any thread
  }
}

void quit_main_loop() {
  post_to_main_loop([] { g_main_loop_quit(main_loop()); });
}

}  // namespace nodvane::platform
