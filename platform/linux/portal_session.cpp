#include "platform/linux/portal_session.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <utility>

#include "core/ports/main_loop.hpp"
#include "platform/linux/portal_restore_token.hpp"

namespace nodvane::platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr guint32 kKeyboard = 1;             // SelectDevices "types": keyboard only
constexpr guint32 kPersistUntilRevoked = 2;  // "persist_mode", from version 2
constexpr guint32 kCancelledByUser = 1;      // a Response's code when the person said no
constexpr std::chrono::milliseconds kVersionQuery{3000};

// A request's object path is known before the call (the portal builds it from the caller's bus
// name and the token), so the answer's signal is subscribed to first and cannot be missed.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') {
    sender.erase(0, 1);
  }
  for (char& c : sender) {
    if (c == '.') {
      c = '_';
    }
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

GVariant* empty_options() {
  return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
}

// The answer to one key event, waited for by the presence thread for a bounded time. Shared, so
// that a late answer after the wait gave up still has somewhere to go.
struct KeyAnswer {
  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  bool accepted = false;

  void give(bool ok) {
    {
      std::lock_guard lock(mutex);
      answered = true;
      accepted = ok;
    }
    changed.notify_all();
  }
};

void on_key_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<KeyAnswer>> answer(
      static_cast<std::shared_ptr<KeyAnswer>*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  (*answer)->give(reply != nullptr);
  if (reply != nullptr) {
    g_variant_unref(reply);
  }
}

}  // namespace

// One portal request in flight: which step it is, and the subscription to its answer. Requests
// of a start that was abandoned (the portal went away) still clean up after themselves.
struct PortalSession::Request {
  PortalSession* owner;
  Step step;
  unsigned generation;
  std::string path;
  guint subscription = 0;
};

namespace {

void on_request_signal(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  auto* request = static_cast<PortalSession::Request*>(data);
  g_dbus_connection_signal_unsubscribe(bus, std::exchange(request->subscription, 0));
  guint32 response = 2;
  GVariant* results = nullptr;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
  }
  request->owner->on_request_answered(*request, response, results);
  if (results != nullptr) {
    g_variant_unref(results);
  }
  delete request;
}

void subscribe_to_answer(GDBusConnection* bus, PortalSession::Request* request) {
  request->subscription = g_dbus_connection_signal_subscribe(
      bus, kPortalName, "org.freedesktop.portal.Request", "Response", request->path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_request_signal, request, nullptr);
}

void on_request_sent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<PortalSession::Request*>(data);
  auto* bus = G_DBUS_CONNECTION(source);
  GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr);
  if (reply == nullptr) {
    g_dbus_connection_signal_unsubscribe(bus, std::exchange(request->subscription, 0));
    request->owner->on_request_failed(*request);
    delete request;
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than the predictable path answer on the path they return.
  if (request->subscription != 0 && request->path != handle) {
    g_dbus_connection_signal_unsubscribe(bus, std::exchange(request->subscription, 0));
    request->path = handle;
    subscribe_to_answer(bus, request);
  }
  g_variant_unref(reply);
}

void on_session_closed_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant*, gpointer data) {
  static_cast<PortalSession*>(data)->on_session_closed();
}

void on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  static_cast<PortalSession*>(data)->on_portal_appeared();
}

void on_name_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<PortalSession*>(data)->on_portal_vanished();
}

}  // namespace

unsigned remote_desktop_portal_version(GDBusConnection* bus, std::chrono::milliseconds bound) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kRemoteDesktop, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(bound.count()), nullptr, nullptr);
  if (reply == nullptr) {
    return 0;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  const unsigned version =
      g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(boxed) : 0;
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return version;
}

PortalSession::PortalSession(std::optional<std::filesystem::path> token_file)
    : token_file_(std::move(token_file)) {}

bool PortalSession::held() {
  std::lock_guard lock(mutex_);
  return state_ == State::held;
}

void PortalSession::start() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::idle) {
      return;
    }
    state_ = State::starting;
  }
  post_to_main_loop([this] { begin(); });
}

bool PortalSession::start_once_if_needed() {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::held) {
      return true;
    }
    if (state_ != State::idle || refused_ || std::exchange(asked_automatically_, true)) {
      return false;
    }
    state_ = State::starting;
  }
  post_to_main_loop([this] { begin(); });
  return false;
}

Status PortalSession::send(const PortalKeyEvent& event, std::chrono::milliseconds bound) {
  std::string session;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::held) {
      return failure("no remote desktop session is held");
    }
    session = session_handle_;
  }
  auto answer = std::make_shared<KeyAnswer>();
  post_to_main_loop([this, answer, session, event] {
    if (bus_ == nullptr) {
      answer->give(false);
      return;
    }
    const bool by_keysym = event.kind == PortalKeyEvent::Kind::keysym;
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kRemoteDesktop,
                           by_keysym ? "NotifyKeyboardKeysym" : "NotifyKeyboardKeycode",
                           g_variant_new("(o@a{sv}iu)", session.c_str(), empty_options(),
                                         event.code, event.down ? 1U : 0U),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_key_answered,
                           new std::shared_ptr<KeyAnswer>(answer));
  });
  std::unique_lock lock(answer->mutex);
  if (!answer->changed.wait_for(lock, bound, [&] { return answer->answered; })) {
    return failure("the portal did not answer in time");
  }
  return answer->accepted ? success() : failure("the portal refused the key event");
}

void PortalSession::begin() {
  if (bus_ == nullptr) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ == nullptr) {
      finish(State::idle);
      return;
    }
    name_watch_ = g_bus_watch_name_on_connection(bus_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 on_name_appeared, on_name_vanished, this, nullptr);
  }
  if (version_ == 0) {
    version_ = remote_desktop_portal_version(bus_, kVersionQuery);
    if (version_ == 0) {
      finish(State::idle);  // no portal, or one without RemoteDesktop
      return;
    }
  }
  ++generation_;
  used_token_ = false;
  call(Step::create_session);
}

void PortalSession::call(Step step) {
  auto* request = new Request{this, step, generation_, {}};
  const std::string token = "nodvane" + std::to_string(++request_counter_);
  request->path = request_path(bus_, token);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  GVariant* parameters = nullptr;
  const char* method = nullptr;
  std::string session;
  {
    std::lock_guard lock(mutex_);
    session = session_handle_;
  }
  switch (step) {
    case Step::create_session:
      method = "CreateSession";
      g_variant_builder_add(&options, "{sv}", "session_handle_token",
                            g_variant_new_string(token.c_str()));
      parameters = g_variant_new("(a{sv})", &options);
      break;
    case Step::select_devices:
      method = "SelectDevices";
      g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboard));
      if (version_ >= 2 && token_file_) {
        g_variant_builder_add(&options, "{sv}", "persist_mode",
                              g_variant_new_uint32(kPersistUntilRevoked));
        if (!retried_without_token_) {
          if (const auto stored = load_restore_token(*token_file_)) {
            g_variant_builder_add(&options, "{sv}", "restore_token",
                                  g_variant_new_string(stored->c_str()));
            used_token_ = true;
          }
        }
      }
      parameters = g_variant_new("(oa{sv})", session.c_str(), &options);
      break;
    case Step::start:
      method = "Start";
      parameters = g_variant_new("(osa{sv})", session.c_str(), "", &options);
      break;
  }
  subscribe_to_answer(bus_, request);
  g_dbus_connection_call(bus_, kPortalName, kPortalPath, kRemoteDesktop, method, parameters,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_request_sent, request);
}

void PortalSession::on_request_answered(Request& request, unsigned response, GVariant* results) {
  if (request.generation != generation_) {
    return;  // a start the portal's departure abandoned
  }
  if (response != 0) {
    close_session();
    if (used_token_ && !retried_without_token_ && token_file_) {
      // The stored grant no longer works: forget it and ask the person afresh.
      drop_restore_token(*token_file_);
      retried_without_token_ = true;
      ++generation_;
      used_token_ = false;
      call(Step::create_session);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (request.step == Step::start || response == kCancelledByUser) {
        refused_ = true;
      }
    }
    finish(State::idle);
    return;
  }
  switch (request.step) {
    case Step::create_session: {
      const gchar* handle = nullptr;
      if (results == nullptr || !g_variant_lookup(results, "session_handle", "&s", &handle) ||
          !g_variant_is_object_path(handle)) {
        finish(State::idle);
        return;
      }
      {
        std::lock_guard lock(mutex_);
        session_handle_ = handle;
      }
      closed_subscription_ = g_dbus_connection_signal_subscribe(
          bus_, kPortalName, "org.freedesktop.portal.Session", "Closed", handle, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_session_closed_signal, this, nullptr);
      call(Step::select_devices);
      return;
    }
    case Step::select_devices:
      call(Step::start);
      return;
    case Step::start: {
      guint32 devices = 0;
      if (results == nullptr || !g_variant_lookup(results, "devices", "u", &devices) ||
          (devices & kKeyboard) == 0) {
        close_session();
        {
          std::lock_guard lock(mutex_);
          refused_ = true;
        }
        finish(State::idle);
        return;
      }
      const gchar* restore_token = nullptr;
      if (token_file_ && version_ >= 2 &&
          g_variant_lookup(results, "restore_token", "&s", &restore_token)) {
        store_restore_token(*token_file_, restore_token);
      }
      finish(State::held);
      return;
    }
  }
}

void PortalSession::on_request_failed(Request& request) {
  if (request.generation != generation_) {
    return;
  }
  close_session();
  finish(State::idle);
}

void PortalSession::on_session_closed() {
  if (closed_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_, std::exchange(closed_subscription_, 0));
  }
  finish(State::idle);
}

void PortalSession::on_portal_appeared() {
  portal_seen_ = true;
}

// The service went away: whatever it held or was asking for is gone with it. A start in flight
// is abandoned; its late callbacks only clean up after themselves.
void PortalSession::on_portal_vanished() {
  if (!std::exchange(portal_seen_, false)) {
    return;  // not yet started when the watch began; the first call starts it
  }
  ++generation_;
  if (closed_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_, std::exchange(closed_subscription_, 0));
  }
  version_ = 0;  // a portal that comes back may be another version
  finish(State::idle);
}

void PortalSession::close_session() {
  std::string session;
  {
    std::lock_guard lock(mutex_);
    session = std::exchange(session_handle_, {});
  }
  if (closed_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_, std::exchange(closed_subscription_, 0));
  }
  if (!session.empty()) {
    g_dbus_connection_call(bus_, kPortalName, session.c_str(), "org.freedesktop.portal.Session",
                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }
}

void PortalSession::finish(State state) {
  std::lock_guard lock(mutex_);
  state_ = state;
  if (state != State::held) {
    session_handle_.clear();
  }
  if (state != State::starting) {
    retried_without_token_ = false;
  }
}

}  // namespace nodvane::platform
