// An independent Wayland client that reports when the compositor thinks its user has gone idle
// and when they came back, through ext_idle_notifier_v1: what a desktop's screen locker and
// presence trackers listen to, so a synthetic key that counts shows here as "resumed".
//
//   idle_watch TIMEOUT_MS   prints "ready" once the compositor has taken the notification, then
//                           one line per happening, in the order they reach this process:
//                             idled T        the seat has had no input for TIMEOUT_MS
//                             resumed T      input again after "idled"
//                             input T LINE   a line read from standard input
//                           T is the time of arrival on CLOCK_MONOTONIC in milliseconds. Ends with
//                           status 0 when the compositor goes away, 1 when it offers no idle
//                           notifier or no seat.
//
// Standard input carries another client's report of what it received (wev's key events): key
// times from the compositor are on a clock of its own choosing, so the order is taken here, on
// arrival, where both streams meet. Needs wayland-client; the protocol code is generated from
// wayland-protocols' XML.

#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ext-idle-notify-v1-client-protocol.h"

namespace {

struct Globals {
  wl_seat* seat = nullptr;
  ext_idle_notifier_v1* notifier = nullptr;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t /*version*/) {
  auto* globals = static_cast<Globals*>(data);
  // The first seat: a headless compositor has one, and that is where synthetic keys arrive.
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
    globals->notifier = static_cast<ext_idle_notifier_v1*>(
        wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
  }
}

void on_global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

unsigned long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned long long>(now.tv_sec) * 1000 +
         static_cast<unsigned long long>(now.tv_nsec) / 1000000;
}

void report(std::string_view what, std::string_view line = {}) {
  std::printf("%.*s %llu", static_cast<int>(what.size()), what.data(), monotonic_ms());
  if (!line.empty()) {
    std::printf(" %.*s", static_cast<int>(line.size()), line.data());
  }
  std::printf("\n");
  std::fflush(stdout);  // the test reads each line as it comes
}

void on_idled(void* /*data*/, ext_idle_notification_v1* /*notification*/) {
  report("idled");
}

void on_resumed(void* /*data*/, ext_idle_notification_v1* /*notification*/) {
  report("resumed");
}

const ext_idle_notification_v1_listener notification_listener = {on_idled, on_resumed};

// Reports each complete line of standard input; false at its end.
bool relay_input(std::string& pending) {
  char chunk[4096];
  const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
  if (got < 0) {
    return errno == EINTR || errno == EAGAIN;
  }
  if (got == 0) {
    return false;
  }
  pending.append(chunk, static_cast<std::size_t>(got));
  std::size_t end = 0;
  while ((end = pending.find('\n')) != std::string::npos) {
    report("input", std::string_view(pending).substr(0, end));
    pending.erase(0, end + 1);
  }
  return true;
}

// Until the compositor goes away: its events and the lines of standard input, as they come.
void watch(wl_display* display) {
  std::string pending;
  bool input_open = true;
  for (;;) {
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) {
        return;
      }
    }
    wl_display_flush(display);
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0},
                     {input_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      wl_display_cancel_read(display);
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Input first: when both are waiting, this process was late to look, and a line that
    // reports a key is older than the idle report a second after that key.
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      input_open = relay_input(pending);
    } else if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
      input_open = false;
    }
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      if (wl_display_read_events(display) < 0) {
        return;
      }
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: idle_watch TIMEOUT_MS\n");
    return 2;
  }
  const auto timeout_ms = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "idle_watch: no Wayland display\n");
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &globals);
  wl_display_roundtrip(display);
  if (globals.seat == nullptr || globals.notifier == nullptr) {
    std::fprintf(stderr, "idle_watch: the compositor offers %s\n",
                 globals.seat == nullptr ? "no seat" : "no ext_idle_notifier_v1");
    return 1;
  }
  ext_idle_notification_v1* notification =
      ext_idle_notifier_v1_get_idle_notification(globals.notifier, timeout_ms, globals.seat);
  ext_idle_notification_v1_add_listener(notification, &notification_listener, nullptr);
  // After this round trip the compositor has made the notification: from here on its idle and
  // resume events are ours to see.
  wl_display_roundtrip(display);
  std::printf("ready\n");
  std::fflush(stdout);
  watch(display);
  ext_idle_notification_v1_destroy(notification);
  wl_display_disconnect(display);
  return 0;
}
