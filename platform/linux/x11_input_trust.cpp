// The X11 route's input permission: X11 has no permission for synthetic input. Whoever can open the
// display and finds the XTEST extension there can post keys, so that is the whole answer. Needs
// x11.
//
// The page asks every few seconds while switched on, and the presence thread before every press.
// Each asking thread keeps one connection of its own (no lock, no connection shared between
// threads) and asks the server again on it each time, so a server that has gone away is noticed
// at the next question. Xlib ends the process when a connection breaks unless the connection has
// an exit handler of its own: with one, a vanished server is simply "not allowed", and the next
// question tries to connect afresh. Xlib's I/O error handler is one for the whole process, and
// the default one (like GTK's) prints a line and exits before any exit handler runs, so ours is
// put in front of it: it returns quietly for these connections and hands every other connection,
// such as the window's, to the handler it replaced.

#include "platform/linux/xlib.hpp"  // first: it tames Xlib's macros

#include <array>
#include <atomic>
#include <mutex>

#include "platform/linux/input_access.hpp"
#include "platform/linux/x11_input.hpp"

namespace nodvane::platform {
namespace {

// The connections kept for the question, one per asking thread (the main thread and the presence
// thread): slots rather than a locked set, since the error handler reads them on any thread.
std::array<std::atomic<Display*>, 8> trust_displays{};
std::atomic<XIOErrorHandler> replaced_io_error_handler{nullptr};

bool is_trust_display(Display* display) {
  for (const auto& slot : trust_displays) {
    if (slot.load() == display) {
      return true;
    }
  }
  return false;
}

int on_io_error(Display* display) {
  if (is_trust_display(display)) {
    return 0;  // the connection's exit handler runs next and marks it lost
  }
  const XIOErrorHandler replaced = replaced_io_error_handler.load();
  return replaced != nullptr ? replaced(display) : 0;
}

bool remember_trust_display(Display* display) {
  static std::once_flag handler_installed;
  std::call_once(handler_installed,
                 [] { replaced_io_error_handler.store(XSetIOErrorHandler(&on_io_error)); });
  for (auto& slot : trust_displays) {
    Display* empty = nullptr;
    if (slot.compare_exchange_strong(empty, display)) {
      return true;
    }
  }
  return false;
}

void forget_trust_display(Display* display) {
  for (auto& slot : trust_displays) {
    Display* expected = display;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

class TrustConnection {
 public:
  TrustConnection() = default;
  TrustConnection(const TrustConnection&) = delete;
  TrustConnection& operator=(const TrustConnection&) = delete;
  // Closed while still one of ours: a server that went away since the last question breaks the
  // close too, and only our handler keeps that from printing and ending the process.
  ~TrustConnection() {
    if (display_ != nullptr) {
      if (!lost_) {
        XCloseDisplay(display_);
      }
      forget_trust_display(display_);
    }
  }

  bool has_xtest() {
    if (lost_) {
      // Xlib's state for a broken connection must not be used again, not even to close it; the
      // few bytes it holds are left behind once per lost server.
      forget_trust_display(display_);
      display_ = nullptr;
      lost_ = false;
    }
    if (display_ == nullptr) {
      Display* display = XOpenDisplay(nullptr);
      if (display == nullptr) {
        return false;
      }
      if (!remember_trust_display(display)) {
        // More asking threads than slots: answer without keeping the connection.
        int opcode = 0;
        int first_event = 0;
        int first_error = 0;
        const bool found = XQueryExtension(display, "XTEST", &opcode, &first_event, &first_error);
        XCloseDisplay(display);
        return found;
      }
      display_ = display;
      XSetIOErrorExitHandler(display_, &TrustConnection::on_connection_lost, this);
    }
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    // A round trip: it fails, and calls the handler, when the server has gone.
    const bool found = XQueryExtension(display_, "XTEST", &opcode, &first_event, &first_error);
    return found && !lost_;
  }

 private:
  static void on_connection_lost(Display*, void* self) {
    static_cast<TrustConnection*>(self)->lost_ = true;
  }

  Display* display_ = nullptr;
  bool lost_ = false;
};

}  // namespace

bool x11_input_trusted() {
  thread_local TrustConnection connection;
  return connection.has_xtest();
}

namespace {

// X11 has no permission to ask for and no settings page: asking is the same as querying.
class X11InputAccess final : public InputAccess {
 public:
  bool granted() override { return x11_input_trusted(); }
  bool request() override { return x11_input_trusted(); }
  bool prepare_for_press() override { return x11_input_trusted(); }
  Result<std::unique_ptr<KeySynthesizer>> create_synthesizer() override {
    return create_x11_key_synthesizer();
  }
};

}  // namespace

std::unique_ptr<InputAccess> make_x11_input_access() {
  return std::make_unique<X11InputAccess>();
}

}  // namespace nodvane::platform
