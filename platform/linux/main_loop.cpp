// The main loop on Linux: GLib's default main context, which is also where GDBus delivers
// signals and method replies. Tasks wait in a queue of their own and run in the order they were
// posted. Other threads never call into GLib: they only queue a task and write a byte to a pipe
// that the loop watches, so the handover is a plain mutex and a pipe (which ThreadSanitizer can
// follow, unlike GLib's own futex-based locks). Needs glib-2.0.

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <utility>

#include "core/ports/main_loop.hpp"
#include "platform/linux/glib_main_loop.hpp"

namespace nodvane::platform {
namespace {

struct TaskQueue {
  TaskQueue() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read = ends[0];
      wake_write = ends[1];
    }
  }

  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool wake_pending = false;  // a byte is in the pipe, or the loop is draining
  int wake_read = -1;
  int wake_write = -1;
};

// Never destroyed: the presence thread is never joined and may post while the process exits,
// after static destructors have begun; a destroyed queue would then be written to.
TaskQueue& task_queue() {
  static auto* const queue = new TaskQueue;
  return *queue;
}

void wake_loop(const TaskQueue& queue) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(queue.wake_write, &byte, 1);
}

GMainLoop* main_loop() {
  static GMainLoop* const loop = g_main_loop_new(nullptr, FALSE);
  return loop;
}

// Set by the task that quits run_main_loop, cleared when it runs again; only the loop's thread
// touches it. A window host's own loop (GTK's) never quits this way.
bool quit_requested = false;

// Runs the queued tasks, one at a time, without holding the lock while a task runs: a task may
// post another. A task that quits the loop is the last to run in it; what was posted after the
// quit waits, with a byte left in the pipe, for the loop's next run.
gboolean drain_tasks(gint fd, GIOCondition, gpointer) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
  TaskQueue& queue = task_queue();
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.tasks.empty()) {
        queue.wake_pending = false;
        return G_SOURCE_CONTINUE;
      }
      task = std::move(queue.tasks.front());
      queue.tasks.pop_front();
    }
    task();
    if (quit_requested) {
      std::lock_guard lock(queue.mutex);
      queue.wake_pending = !queue.tasks.empty();
      if (queue.wake_pending) {
        wake_loop(queue);
      }
      return G_SOURCE_CONTINUE;
    }
  }
}

}  // namespace

void serve_posted_tasks() {
  // The watch is added once, on the loop's own thread.
  static const guint watch = g_unix_fd_add(task_queue().wake_read, G_IO_IN, drain_tasks, nullptr);
  (void)watch;
}

void run_main_loop() {
  serve_posted_tasks();
  quit_requested = false;
  g_main_loop_run(main_loop());
}

void post_to_main_loop(std::function<void()> task) {
  TaskQueue& queue = task_queue();
  std::lock_guard lock(queue.mutex);
  queue.tasks.push_back(std::move(task));
  if (!std::exchange(queue.wake_pending, true)) {
    wake_loop(queue);
  }
}

void quit_main_loop() {
  post_to_main_loop([] {
    quit_requested = true;
    g_main_loop_quit(main_loop());
  });
}

}  // namespace nodvane::platform
