// The idle source of GNOME on Wayland: mutter's own idle time, read from its idle monitor on the
// session bus (org.gnome.Mutter.IdleMonitor, GetIdletime on /org/gnome/Mutter/IdleMonitor/Core),
// the figure GNOME's screen lock and "away" states follow. Needs gio-2.0. XWayland's idle counter
// is never read here: it falls at keys that mutter does not count.
//
// The source keeps a private bus connection of its own, made on the presence thread that uses it,
// so nothing is shared with the main thread's bus and a bus that goes away never ends the process
// (a private connection does not exit on close). Making the connection and every call are bounded:
// a bus or a mutter that does not answer is "no answer" once the bound has passed.

#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "platform/linux/idle_sources.hpp"

namespace nodvane::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kMutterIdleMonitor = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kCoreMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";

int milliseconds_left(steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
  return static_cast<int>(std::max<milliseconds::rep>(left.count(), 0));
}

// The outcome of making a connection, kept apart from the waiting caller: a connection that comes
// after the caller gave up is closed and dropped by whoever holds the last reference.
struct PendingConnection {
  bool done = false;
  GDBusConnection* connection = nullptr;

  ~PendingConnection() {
    if (connection != nullptr) {
      g_object_unref(connection);
    }
  }
};

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<PendingConnection>> pending(
      static_cast<std::shared_ptr<PendingConnection>*>(data));
  (*pending)->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  (*pending)->done = true;
}

gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Runs `context` until the connection is made or the deadline passes.
void wait_for(GMainContext* context, const PendingConnection& pending,
              steady_clock::time_point deadline) {
  bool passed = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(milliseconds_left(deadline)));
  g_source_set_callback(timer, on_deadline, &passed, nullptr);
  g_source_attach(timer, context);
  while (!pending.done && !passed) {
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(timer);
  g_source_unref(timer);
}

// A private connection to the session bus, made within the deadline on a main context of this
// thread's own (the thread runs no loop of its own, and the main thread's must not be touched).
GDBusConnection* connect_to_session_bus(steady_clock::time_point deadline) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) {
    return nullptr;
  }
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  auto pending = std::make_shared<PendingConnection>();
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, on_connected, new std::shared_ptr<PendingConnection>(pending));
  g_free(address);
  wait_for(context, *pending, deadline);
  if (!pending->done) {
    // Cancelled, the attempt ends promptly; a short grace lets its callback run and clean up.
    g_cancellable_cancel(cancellable);
    wait_for(context, *pending, steady_clock::now() + milliseconds(100));
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(cancellable);
  GDBusConnection* connection = nullptr;
  if (pending->done) {
    std::swap(connection, pending->connection);
  }
  return connection;
}

class MutterIdleSource final : public IdleSource {
 public:
  MutterIdleSource() = default;
  MutterIdleSource(const MutterIdleSource&) = delete;
  MutterIdleSource& operator=(const MutterIdleSource&) = delete;
  ~MutterIdleSource() override { drop_connection(); }

  milliseconds settle_time() const override { return milliseconds(0); }

  IdleObservation observe(std::chrono::nanoseconds, milliseconds bound) override {
    const auto deadline = steady_clock::now() + bound;
    IdleObservation observation;
    if (bus_ != nullptr && g_dbus_connection_is_closed(bus_)) {
      drop_connection();  // the bus went away; a new one may be there now
    }
    if (bus_ == nullptr) {
      bus_ = connect_to_session_bus(deadline);
      if (bus_ == nullptr) {
        return observation;
      }
    }
    const int timeout = milliseconds_left(deadline);
    if (timeout == 0) {
      return observation;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kMutterIdleMonitor, kCoreMonitorPath, kMutterIdleMonitor, "GetIdletime", nullptr,
        G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr, nullptr);
    if (reply == nullptr) {
      return observation;
    }
    guint64 idle_ms = 0;
    g_variant_get(reply, "(t)", &idle_ms);
    g_variant_unref(reply);
    observation.kind = IdleObservation::Kind::idle_time;
    observation.idle_time = milliseconds(idle_ms);
    return observation;
  }

  InputQuiet quiet_time(milliseconds bound) override {
    return quiet_from(observe(std::chrono::nanoseconds(0), bound));
  }

 private:
  void drop_connection() {
    if (bus_ != nullptr) {
      if (!g_dbus_connection_is_closed(bus_)) {
        g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);  // not waited for
      }
      g_object_unref(bus_);
      bus_ = nullptr;
    }
  }

  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<IdleSource> make_mutter_idle_source() {
  return std::make_unique<MutterIdleSource>();
}

}  // namespace nodvane::platform
