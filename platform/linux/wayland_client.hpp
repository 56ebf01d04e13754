#pragma once

// What every Wayland client of the program shares: a connection to the compositor of
// WAYLAND_DISPLAY with its registry and the first seat, torn down in order, and libwayland's
// reading protocol (prepare, flush, poll, read, dispatch) with a bound on every wait. Needs
// wayland-client (pkg-config).
//
// It holds no lock and starts no thread, so each owner keeps its own way of reading: the idle
// watch hands the connection to a reader thread that alone touches it, the virtual keyboard reads
// it on the caller's thread. Whoever reads the connection also receives the globals.
//
// libwayland reports protocol errors on standard error unless the program takes them. The
// program prints nothing, and a broken connection reaches each caller as a failure anyway, so the
// connection is made with libwayland's log going nowhere.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/support/result.hpp"

struct wl_display;
struct wl_registry;
struct wl_seat;

namespace nodvane::platform {

// The owner's side of the registry: each global the compositor announces or withdraws, after
// the client has taken the first seat for itself.
class WaylandGlobals {
 public:
  virtual void on_global(wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) = 0;
  virtual void on_global_remove(std::uint32_t name) = 0;

 protected:
  ~WaylandGlobals() = default;
};

class WaylandClient {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Connects and asks for the registry; the globals reach `globals` as the connection is read,
  // and `globals` must outlive the client. The failure names what went wrong.
  static Result<std::unique_ptr<WaylandClient>> connect(WaylandGlobals& globals);

  ~WaylandClient();
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;

  wl_display* display() const { return display_; }
  // The first seat the compositor announced: the one a desktop's keyboard and synthetic keys
  // arrive on. None until the registry has been read.
  wl_seat* seat() const { return seat_; }
  bool seat_removed() const { return seat_removed_; }

  enum class Read {
    progress,   // what had arrived, if anything, is dispatched; read again for more
    woken,      // as progress, and the wake descriptor became readable (it is not read here)
    timed_out,  // the deadline passed first
    broken,     // the connection broke or the compositor ended it with an error
  };
  // One turn of the reading protocol: waits for the compositor, for `wake_fd` (none when
  // negative) or for the deadline (none: no bound), and dispatches what arrived.
  Read read_once(int wake_fd, std::optional<Deadline> deadline);

  // wl_display_roundtrip with a deadline (libwayland's own waits for ever), on the calling
  // thread: false when the compositor did not answer in time or the connection is gone.
  bool roundtrip(Deadline deadline);

  // Sends what is queued, waiting for room until the deadline; false when the connection is
  // gone or the deadline passed.
  bool flush(Deadline deadline);

 private:
  WaylandClient(wl_display* display, WaylandGlobals& globals);

  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version);
  static void on_global_remove(void* data, wl_registry* registry, std::uint32_t name);

  wl_display* display_;
  WaylandGlobals& globals_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t seat_name_ = 0;
  bool seat_removed_ = false;
};

}  // namespace nodvane::platform
