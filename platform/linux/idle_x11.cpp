// The idle source of an X11 session: the X server's own idle time, the figure screen savers and
// presence trackers on X read. Needs x11, xscrnsaver and xext (pkg-config). The XScreenSaver
// extension's idle time falls to zero at every key the server receives, XTEST's included; where a
// server lacks that extension (XWayland has none), SYNC's system counter IDLETIME gives the same
// figure.
//
// Like the permission answer (x11_input_trust.cpp), it keeps one connection and asks the server
// again on it at each reading, and a server that has gone away is no answer, never the end of the
// process: the connection has an exit handler of its own, and the process-wide I/O error handler
// is chained so that it returns quietly for these connections and hands every other one to the
// handler it replaced. The next reading connects afresh. Xlib has no timeout of its own: a server
// that is alive but does not answer holds the reading up, as it holds up the key presses made on
// the same server.
//
// Xlib's way out of a broken connection leaves its display lock in a state that its callers then
// unlock again, so the connection is checked before each reading: a server that has gone away
// leaves the socket at its end, and the connection is then given up without another request.
// Only a server that goes away during the request itself still takes Xlib's I/O error path.

#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/sync.h>

#include "platform/linux/xlib.hpp"  // after the extensions' headers, which need Xlib's Status

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/linux/idle_sources.hpp"

namespace nodvane::platform {
namespace {

// The connections of the idle sources, in slots rather than a locked set: the error handler
// reads them on whichever thread met the error.
std::array<std::atomic<Display*>, 4> idle_displays{};
std::atomic<XIOErrorHandler> replaced_io_error_handler{nullptr};

bool is_idle_display(Display* display) {
  for (const auto& slot : idle_displays) {
    if (slot.load() == display) {
      return true;
    }
  }
  return false;
}

int on_io_error(Display* display) {
  if (is_idle_display(display)) {
    return 0;  // the connection's exit handler runs next and marks it lost
  }
  const XIOErrorHandler replaced = replaced_io_error_handler.load();
  return replaced != nullptr ? replaced(display) : 0;
}

bool remember_idle_display(Display* display) {
  static std::once_flag handler_installed;
  std::call_once(handler_installed,
                 [] { replaced_io_error_handler.store(XSetIOErrorHandler(&on_io_error)); });
  for (auto& slot : idle_displays) {
    Display* empty = nullptr;
    if (slot.compare_exchange_strong(empty, display)) {
      return true;
    }
  }
  return false;
}

void forget_idle_display(Display* display) {
  for (auto& slot : idle_displays) {
    Display* expected = display;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

// The server closed the connection: the socket reports a hang-up or its end, looked at without
// taking anything from it.
bool server_hung_up(Display* display) {
  pollfd entry{ConnectionNumber(display), POLLIN, 0};
  if (::poll(&entry, 1, 0) <= 0) {
    return false;
  }
  if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    return true;
  }
  char byte = 0;
  return ::recv(entry.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

class X11IdleSource final : public IdleSource {
 public:
  X11IdleSource() = default;
  X11IdleSource(const X11IdleSource&) = delete;
  X11IdleSource& operator=(const X11IdleSource&) = delete;
  ~X11IdleSource() override {
    if (info_ != nullptr) {
      XFree(info_);
    }
    if (display_ != nullptr) {
      forget_idle_display(display_);
      if (!lost_) {
        XCloseDisplay(display_);
      }
    }
  }

  std::chrono::milliseconds settle_time() const override { return std::chrono::milliseconds(0); }

  IdleObservation observe(std::chrono::nanoseconds, std::chrono::milliseconds) override {
    IdleObservation observation;
    if (!connected()) {
      return observation;
    }
    const std::optional<std::uint64_t> idle = read_idle_ms();
    if (!idle || lost_) {
      return observation;
    }
    observation.kind = IdleObservation::Kind::idle_time;
    observation.idle_time = std::chrono::milliseconds(*idle);
    return observation;
  }

  InputQuiet quiet_time(std::chrono::milliseconds bound) override {
    return quiet_from(observe(std::chrono::nanoseconds(0), bound));
  }

 private:
  bool connected() {
    if (display_ != nullptr && !lost_ && server_hung_up(display_)) {
      lost_ = true;
    }
    if (lost_) {
      // Xlib's state for a broken connection must not be used again, not even to close it; the
      // little it holds is left behind once per lost server.
      forget_idle_display(display_);
      display_ = nullptr;
      lost_ = false;
      screen_saver_ = false;
      idle_counter_.reset();
    }
    if (display_ != nullptr) {
      return true;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      return false;
    }
    if (!remember_idle_display(display)) {
      XCloseDisplay(display);  // more sources than slots: this one stays without an answer
      return false;
    }
    display_ = display;
    XSetIOErrorExitHandler(display_, &X11IdleSource::on_connection_lost, this);
    int first_event = 0;
    int first_error = 0;
    screen_saver_ = XScreenSaverQueryExtension(display_, &first_event, &first_error) != 0;
    if (!screen_saver_) {
      idle_counter_ = find_idle_counter();
    }
    return !lost_;
  }

  std::optional<XSyncCounter> find_idle_counter() {
    int first_event = 0;
    int first_error = 0;
    int major = 0;
    int minor = 0;
    if (XSyncQueryExtension(display_, &first_event, &first_error) == 0 ||
        XSyncInitialize(display_, &major, &minor) == 0) {
      return std::nullopt;
    }
    int count = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(display_, &count);
    if (counters == nullptr) {
      return std::nullopt;
    }
    std::optional<XSyncCounter> found;
    for (int i = 0; i < count; ++i) {
      if (counters[i].name != nullptr && std::strcmp(counters[i].name, "IDLETIME") == 0) {
        found = counters[i].counter;
        break;
      }
    }
    XSyncFreeSystemCounterList(counters);
    return found;
  }

  std::optional<std::uint64_t> read_idle_ms() {
    if (screen_saver_) {
      if (info_ == nullptr) {
        info_ = XScreenSaverAllocInfo();
      }
      if (info_ == nullptr ||
          XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info_) == 0) {
        return std::nullopt;
      }
      return info_->idle;
    }
    if (idle_counter_) {
      XSyncValue value{};
      if (XSyncQueryCounter(display_, *idle_counter_, &value) == 0) {
        return std::nullopt;
      }
      const auto high = static_cast<std::uint32_t>(XSyncValueHigh32(value));
      return (static_cast<std::uint64_t>(high) << 32) | XSyncValueLow32(value);
    }
    return std::nullopt;  // the server keeps no idle time that we can read
  }

  static void on_connection_lost(Display*, void* self) {
    static_cast<X11IdleSource*>(self)->lost_ = true;
  }

  Display* display_ = nullptr;
  bool lost_ = false;
  bool screen_saver_ = false;
  std::optional<XSyncCounter> idle_counter_;
  XScreenSaverInfo* info_ = nullptr;
};

}  // namespace

std::unique_ptr<IdleSource> make_x11_idle_source() {
  return std::make_unique<X11IdleSource>();
}

}  // namespace nodvane::platform
