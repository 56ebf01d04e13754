/*
 * Opens a connection to the compositor, binds the first seat announced and passes registry events
 * on to the owner. Connecting only queues the registry request: the seat and the owner's globals
 * arrive when a later roundtrip() or read_once() dispatches events. roundtrip() is a loop over
 * read_once(), which does one turn of libwayland's read protocol, and every poll goes through
 * poll_until().
 */
#include "platform/linux/wayland_client.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace nodvane::platform {
namespace {

void silent_log(const char*, va_list) {}

void keep_libwayland_quiet() {
  static std::once_flag installed;
  std::call_once(installed, [] { wl_log_set_handler_client(&silent_log); });
}

// poll() until the deadline (none: no bound), again after a signal; the number of descriptors
// ready, 0 when the deadline passed first, -1 on an error.
int poll_until(pollfd* fds, nfds_t count, std::optional<WaylandClient::Deadline> deadline) {
  // The deadline is absolute and the time left is worked out again on each turn, so repeated
  // signals cannot stretch the wait.
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // The cast drops fractions, so 0.4 ms left counts as passed. A negative value must not reach
      // poll(), which would take it as no limit.
      if (left.count() <= 0) {
        return 0;
      }
      timeout = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, count, timeout);
    if (ready >= 0 || errno != EINTR) {
      return ready;
    }
  }
}

void on_sync_done(void* data, wl_callback*, std::uint32_t) {
  *static_cast<bool*>(data) = true;
}

const wl_callback_listener sync_listener{&on_sync_done};

}  // namespace

Result<std::unique_ptr<WaylandClient>> WaylandClient::connect(WaylandGlobals& globals) {
  keep_libwayland_quiet();
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return failure("cannot connect to the Wayland compositor");
  }
  // From here the client owns the display, so the failure return below disconnects it through the
  // destructor.
  std::unique_ptr<WaylandClient> client(new WaylandClient(display, globals));
  if (client->registry_ == nullptr) {
    return failure("cannot read the compositor's globals");
  }
  return client;
}

WaylandClient::WaylandClient(wl_display* display, WaylandGlobals& globals)
    : display_(display), globals_(globals) {
  // Static because libwayland keeps the pointer to the listener instead of copying it.
  static const wl_registry_listener listener{&WaylandClient::on_global,
                                             &WaylandClient::on_global_remove};
  registry_ = wl_display_get_registry(display_);
  if (registry_ != nullptr) {
    wl_registry_add_listener(registry_, &listener, this);
  }
}

// The owner has destroyed what it made from the seat and the other globals by now.
WaylandClient::~WaylandClient() {
  // Proxies go before the disconnect, which frees the display they belong to.
  if (seat_ != nullptr) {
    wl_seat_destroy(seat_);
  }
  if (registry_ != nullptr) {
    wl_registry_destroy(registry_);
  }
  wl_display_disconnect(display_);
}

void WaylandClient::on_global(void* data, wl_registry* registry, std::uint32_t name,
                              const char* interface, std::uint32_t version) {
  auto* self = static_cast<WaylandClient*>(data);
  if (self->seat_ == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    // Kept because a removal event carries only this number.
    self->seat_name_ = name;
  }
  self->globals_.on_global(registry, name, interface, version);
}

void WaylandClient::on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<WaylandClient*>(data);
  if (self->seat_ != nullptr && name == self->seat_name_) {
    // Only the flag changes: seat_ stays set, and a later seat does not replace it.
    self->seat_removed_ = true;
  }
  self->globals_.on_global_remove(name);
}

WaylandClient::Read WaylandClient::read_once(int wake_fd, std::optional<Deadline> deadline) {
  // Nonzero means events are already queued; they are dispatched without polling, so wake_fd is
  // not looked at in this turn. After a zero, every path must read or cancel, or other reading
  // threads would block.
  if (wl_display_prepare_read(display_) != 0) {
    return wl_display_dispatch_pending(display_) >= 0 ? Read::progress : Read::broken;
  }
  bool unsent = false;
  if (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return Read::broken;
    }
    // The socket is full, so poll() also waits for room and the next turn can flush the rest.
    unsent = true;
  }
  // poll() passes over an entry whose descriptor is negative.
  pollfd fds[2] = {
      {wl_display_get_fd(display_), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0},
      {wake_fd, POLLIN, 0}};
  const int ready = poll_until(fds, 2, deadline);
  if (ready <= 0) {
    wl_display_cancel_read(display_);
    return ready == 0 ? Read::timed_out : Read::broken;
  }
  bool ok = true;
  // Errors and hangups are read too, so that libwayland records the failure. Reading ends the
  // prepared read even when it fails.
  if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
    ok = wl_display_read_events(display_) >= 0;
  } else {
    wl_display_cancel_read(display_);
  }
  ok = ok && wl_display_dispatch_pending(display_) >= 0 && wl_display_get_error(display_) == 0;
  if (!ok) {
    return Read::broken;
  }
  return (fds[1].revents & POLLIN) != 0 ? Read::woken : Read::progress;
}

bool WaylandClient::roundtrip(Deadline deadline) {
  bool done = false;
  wl_callback* callback = wl_display_sync(display_);
  if (callback == nullptr) {
    return false;
  }
  wl_callback_add_listener(callback, &sync_listener, &done);
  Read read = Read::progress;
  while (!done && read == Read::progress) {
    read = read_once(-1, deadline);
  }
  // The callback points at the local `done`, so it must be destroyed before returning, also after
  // a timeout.
  wl_callback_destroy(callback);
  return done && read != Read::broken && wl_display_get_error(display_) == 0;
}

bool WaylandClient::flush(Deadline deadline) {
  while (wl_display_flush(display_) < 0) {
    pollfd entry{wl_display_get_fd(display_), POLLOUT, 0};
    if (errno != EAGAIN || poll_until(&entry, 1, deadline) <= 0) {
      return false;
    }
  }
  return wl_display_get_error(display_) == 0;
}

}  // namespace nodvane::platform
