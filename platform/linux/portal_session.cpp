#include "platform/linux/portal_session.hpp"

#include <gio/gio.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "core/ports/main_loop.hpp"
#include "platform/linux/portal_parent.hpp"
#include "platform/linux/portal_restore_token.hpp"
#include "platform/linux/session_state_watch.hpp"

namespace nodvane::platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr guint32 kKeyboard = 1;             // SelectDevices "types": keyboard only
constexpr guint32 kPersistUntilRevoked = 2;  // "persist_mode", from version 2
constexpr guint32 kCancelledByUser = 1;      // a Response's code when the person said no

// gnome-shell ends every session when the screen locks and says Closed 0.02–0.09 s before it
// announces the lock; a Closed with no lock notice within this wait was the person's stop.
constexpr guint kLockNoticeWaitMs = 2000;
// The first CreateSession that has to start a restarted backend may answer 2; one retry after
// this long has always worked.
constexpr guint kBusyRetryMs = 2000;
// After an automatic ask that failed for another reason than the person's answer, the next
// automatic one waits this long: the presence thread asks at every tick while a press is due.
constexpr std::chrono::seconds kQuietAfterFailure{30};
// A compositor that does not answer the export of our window's handle does not hold the dialog
// back for longer than this; the dialog then opens without a parent.
constexpr guint kParentExportWaitMs = 1000;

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
  bool abandoned = false;  // the waiter gave up before the event was sent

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

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// One portal request in flight: which step it is, and the subscription to its answer. It is
// shared by the call's reply and the answer's signal, so that an ask abandoned at a lock or a
// departure of the portal can drop its subscription while a reply is still on its way.
struct PortalSession::Request {
  PortalSession* owner;
  Step step;
  unsigned generation;
  std::string path;
  guint subscription = 0;
  bool done = false;  // answered, failed or abandoned: later callbacks only clean up
};

namespace {

using SharedRequest = std::shared_ptr<PortalSession::Request>;

void release_request(gpointer data) {
  delete static_cast<SharedRequest*>(data);
}

void on_request_signal(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  const SharedRequest request = *static_cast<SharedRequest*>(data);
  if (request->done) {
    return;
  }
  request->done = true;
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
}

void subscribe_to_answer(GDBusConnection* bus, const SharedRequest& request) {
  request->subscription = g_dbus_connection_signal_subscribe(
      bus, kPortalName, "org.freedesktop.portal.Request", "Response", request->path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_request_signal, new SharedRequest(request),
      release_request);
}

void on_request_sent(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<SharedRequest> box(static_cast<SharedRequest*>(data));
  const SharedRequest& request = *box;
  auto* bus = G_DBUS_CONNECTION(source);
  GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr);
  if (reply == nullptr) {
    if (!request->done) {
      request->done = true;
      g_dbus_connection_signal_unsubscribe(bus, std::exchange(request->subscription, 0));
      request->owner->on_request_failed(*request);
    }
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than the predictable path answer on the path they return.
  if (!request->done && request->path != handle) {
    g_dbus_connection_signal_unsubscribe(bus, std::exchange(request->subscription, 0));
    request->path = handle;
    subscribe_to_answer(bus, request);
  }
  g_variant_unref(reply);
}

// One version question in flight, and who gets the answer.
void on_version_answered(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<VersionAnswer> answered(static_cast<VersionAnswer*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  unsigned version = 0;
  if (reply != nullptr) {
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    version = g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(boxed) : 0;
    g_variant_unref(boxed);
    g_variant_unref(reply);
  }
  (*answered)(version, error);
  g_clear_error(&error);
}

void on_session_closed_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant*, gpointer data) {
  static_cast<PortalSession*>(data)->on_session_closed();
}

void on_portal_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  static_cast<PortalSession*>(data)->on_service_appeared(false);
}

void on_portal_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<PortalSession*>(data)->on_service_vanished(false);
}

void on_backend_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  static_cast<PortalSession*>(data)->on_service_appeared(true);
}

void on_backend_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<PortalSession*>(data)->on_service_vanished(true);
}

gboolean on_closed_judge_due(gpointer data) {
  static_cast<PortalSession*>(data)->on_closed_judged();
  return G_SOURCE_REMOVE;
}

struct BusyRetry {
  PortalSession* owner;
  unsigned generation;
};

gboolean run_once(gpointer data) {
  const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

gboolean on_busy_retry_due(gpointer data) {
  const std::unique_ptr<BusyRetry> retry(static_cast<BusyRetry*>(data));
  retry->owner->on_busy_retry(retry->generation);
  return G_SOURCE_REMOVE;
}

}  // namespace

void ask_remote_desktop_version(GDBusConnection* bus, int timeout_ms, VersionAnswer answered) {
  g_dbus_connection_call(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kRemoteDesktop, "version"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, on_version_answered,
                         new VersionAnswer(std::move(answered)));
}

std::optional<std::string> remote_desktop_backend_name(std::string_view current_desktop) {
  while (!current_desktop.empty()) {
    const std::size_t colon = current_desktop.find(':');
    const std::string_view desktop = current_desktop.substr(0, colon);
    if (same_word(desktop, "GNOME")) {
      return "org.freedesktop.impl.portal.desktop.gnome";
    }
    if (same_word(desktop, "KDE")) {
      return "org.freedesktop.impl.portal.desktop.kde";
    }
    if (colon == std::string_view::npos) {
      break;
    }
    current_desktop.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

PortalSession::PortalSession(std::optional<std::filesystem::path> token_file)
    : token_file_(std::move(token_file)) {
  post_to_main_loop([this] { attach(); });
}

bool PortalSession::held() {
  return grant() == GrantState::held;
}

GrantState PortalSession::grant() {
  std::lock_guard lock(mutex_);
  return grant_;
}

bool PortalSession::locked() {
  return SessionStateWatch::instance().current().locked.value_or(false);
}

void PortalSession::set_grant(GrantState state) {
  std::lock_guard lock(mutex_);
  grant_ = state;
  if (state != GrantState::held && state != GrantState::asking) {
    session_handle_.clear();
  }
}

void PortalSession::start() {
  GrantState before;
  {
    std::lock_guard lock(mutex_);
    if (grant_ == GrantState::held || grant_ == GrantState::asking) {
      return;
    }
    before = grant_;
    grant_ = GrantState::asking;
  }
  // Should the person's ask fail for a reason of the portal's own, their earlier refusal or stop
  // is over: they asked again.
  const GrantState fallback = before == GrantState::ended ? before : GrantState::none;
  post_to_main_loop([this, fallback] {
    before_asking_ = fallback;
    begin();
  });
}

bool PortalSession::start_if_needed() {
  // Until the session's lock sources have answered, a locked screen may look unlocked: an ask
  // then would be refused, or leave a dialog behind the lock.
  if (locked()) {
    return false;  // nothing is sent to a locked screen
  }
  // Nor before the sources have answered, when a locked screen may still look unlocked, nor
  // before the window has been shown: the dialog is about the window, and opens over it.
  if (!SessionStateWatch::instance().settled() || !portal_parent_window_ready()) {
    return held();
  }
  GrantState before;
  {
    std::lock_guard lock(mutex_);
    if (grant_ == GrantState::held) {
      return true;
    }
    if ((grant_ != GrantState::none && grant_ != GrantState::ended) ||
        std::chrono::steady_clock::now() < quiet_until_) {
      return false;
    }
    before = grant_;
    grant_ = GrantState::asking;
  }
  post_to_main_loop([this, before] {
    before_asking_ = before;
    begin();
  });
  return false;
}

Status PortalSession::send(const PortalKeyEvent& event, std::chrono::milliseconds bound) {
  std::string session;
  {
    std::lock_guard lock(mutex_);
    if (grant_ != GrantState::held) {
      return failure("no remote desktop session is held");
    }
    session = session_handle_;
  }
  if (locked()) {
    return failure("the screen is locked");
  }
  auto answer = std::make_shared<KeyAnswer>();
  post_to_main_loop([this, answer, session, event] {
    // A press whose waiter gave up is over: sending it now would press a key late, or several at
    // once after a stalled loop. A release is always sent, so that no key stays down.
    if (event.down) {
      std::lock_guard lock(answer->mutex);
      if (answer->abandoned) {
        return;
      }
    }
    {
      // Never a key on a session that has ended since: on a restarted backend it is a crash.
      std::lock_guard lock(mutex_);
      if (bus_ == nullptr || grant_ != GrantState::held || session_handle_ != session) {
        answer->give(false);
        return;
      }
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
    answer->abandoned = true;
    return failure("the portal did not answer in time");
  }
  return answer->accepted ? success() : failure("the portal refused the key event");
}

void PortalSession::renew_if_silent() {
  post_to_main_loop([this] {
    if (grant() != GrantState::held || version_ < 2 || !token_file_ ||
        !load_restore_token(*token_file_) || locked()) {
      return;
    }
    abandon();
    close_session();
    set_grant(GrantState::asking);
    before_asking_ = GrantState::ended;
    begin();
  });
}

void PortalSession::attach() {
  if (std::exchange(attached_, true)) {
    return;
  }
  SessionStateWatch::instance().listen([this](const SessionState& before, const SessionState& now) {
    on_session_state(before, now);
  });
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) {
    return;
  }
  g_bus_watch_name_on_connection(bus_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_portal_appeared, on_portal_vanished, this, nullptr);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (const auto backend = remote_desktop_backend_name(desktop != nullptr ? desktop : "")) {
    g_bus_watch_name_on_connection(bus_, backend->c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   on_backend_appeared, on_backend_vanished, this, nullptr);
  }
}

void PortalSession::begin() {
  attach();
  if (bus_ == nullptr) {
    fail(before_asking_);
    return;
  }
  if (locked()) {
    // Asked nothing while locked; the unlock fetches an ended grant back.
    set_grant(before_asking_);
    return;
  }
  ++generation_;
  used_token_ = false;
  retried_without_token_ = false;
  retried_busy_ = false;
  if (version_ == 0) {
    // Asked without blocking the loop: the first question may have to start the service.
    const unsigned generation = generation_;
    ask_remote_desktop_version(bus_, -1, [this, generation](unsigned version, const GError*) {
      on_version(generation, version);
    });
    return;
  }
  call(Step::create_session);
}

void PortalSession::on_version(unsigned generation, unsigned version) {
  if (generation != generation_) {
    return;
  }
  if (version == 0) {
    fail(before_asking_);  // no portal, or one without RemoteDesktop
    return;
  }
  version_ = version;
  call(Step::create_session);
}

void PortalSession::call(Step step) {
  auto request = std::make_shared<Request>(Request{this, step, generation_, {}});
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
      parameters = g_variant_new("(osa{sv})", session.c_str(), parent_handle_.c_str(), &options);
      break;
  }
  pending_ = request;
  subscribe_to_answer(bus_, request);
  g_dbus_connection_call(bus_, kPortalName, kPortalPath, kRemoteDesktop, method, parameters,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_request_sent, new SharedRequest(request));
}

// Start opens the dialog: it goes out once our window's handle is known, or without one.
void PortalSession::start_with_parent() {
  const unsigned generation = generation_;
  auto sent = std::make_shared<bool>(false);
  auto send_start = [this, generation, sent](std::string handle) {
    if (std::exchange(*sent, true) || generation != generation_) {
      return;
    }
    parent_handle_ = std::move(handle);
    call(Step::start);
  };
  export_portal_parent_window(send_start);
  if (!*sent) {
    g_timeout_add(kParentExportWaitMs, run_once,
                  new std::function<void()>([send_start] { send_start(""); }));
  }
}

void PortalSession::on_request_answered(Request& request, unsigned response, GVariant* results) {
  if (request.step == Step::start) {
    unexport_portal_parent_window();
  }
  if (request.generation != generation_) {
    return;  // an ask that was abandoned
  }
  pending_.reset();
  if (response == kCancelledByUser) {
    // The person said no: no second dialog, and a token that led to a dialog is worth nothing.
    close_session();
    if (used_token_ && token_file_) {
      drop_restore_token(*token_file_);
    }
    set_grant(GrantState::refused);
    return;
  }
  if (response != 0) {
    if (retry_without_token()) {
      return;
    }
    if (request.step == Step::create_session && !std::exchange(retried_busy_, true)) {
      // A backend that is still starting (it was just restarted) refuses its first session.
      g_timeout_add(kBusyRetryMs, on_busy_retry_due, new BusyRetry{this, generation_});
      return;
    }
    fail(before_asking_);
    return;
  }
  switch (request.step) {
    case Step::create_session: {
      const gchar* handle = nullptr;
      if (results == nullptr || !g_variant_lookup(results, "session_handle", "&s", &handle) ||
          !g_variant_is_object_path(handle)) {
        fail(before_asking_);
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
      start_with_parent();
      return;
    case Step::start: {
      guint32 devices = 0;
      if (results == nullptr || !g_variant_lookup(results, "devices", "u", &devices) ||
          (devices & kKeyboard) == 0) {
        close_session();
        set_grant(GrantState::refused);
        return;
      }
      if (token_file_ && version_ >= 2) {
        // No token means the person chose not to be remembered: the old one is void too.
        const gchar* restore_token = nullptr;
        if (g_variant_lookup(results, "restore_token", "&s", &restore_token)) {
          store_restore_token(*token_file_, restore_token);
        } else {
          drop_restore_token(*token_file_);
        }
      }
      set_grant(GrantState::held);
      return;
    }
  }
}

void PortalSession::on_request_failed(Request& request) {
  if (request.step == Step::start) {
    unexport_portal_parent_window();
  }
  if (request.generation != generation_) {
    return;
  }
  pending_.reset();
  // x-d-p answers a token it cannot use (one that is not a UUID) with an error reply to
  // SelectDevices rather than a Response.
  if (retry_without_token()) {
    return;
  }
  fail(before_asking_);
}

// The stored grant no longer works: forget it and ask the person afresh, once.
bool PortalSession::retry_without_token() {
  if (!used_token_ || retried_without_token_ || !token_file_) {
    return false;
  }
  close_session();
  drop_restore_token(*token_file_);
  retried_without_token_ = true;
  used_token_ = false;
  ++generation_;
  call(Step::create_session);
  return true;
}

void PortalSession::on_busy_retry(unsigned generation) {
  if (generation != generation_) {
    return;
  }
  if (locked()) {
    set_grant(before_asking_);
    return;
  }
  call(Step::create_session);
}

void PortalSession::fail(GrantState fallback) {
  close_session();
  pending_.reset();
  std::lock_guard lock(mutex_);
  grant_ = fallback;
  session_handle_.clear();
  quiet_until_ = std::chrono::steady_clock::now() + kQuietAfterFailure;
}

void PortalSession::abandon() {
  ++generation_;
  if (pending_ && !pending_->done) {
    pending_->done = true;
    if (pending_->subscription != 0) {
      g_dbus_connection_signal_unsubscribe(bus_, std::exchange(pending_->subscription, 0));
    }
    // Takes the dialog down if this was the request that showed it: a dialog left up through a
    // lock is never answered.
    g_dbus_connection_call(bus_, kPortalName, pending_->path.c_str(),
                           "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    if (pending_->step == Step::start) {
      unexport_portal_parent_window();
    }
  }
  pending_.reset();
}

void PortalSession::on_session_closed() {
  if (closed_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_, std::exchange(closed_subscription_, 0));
  }
  abandon();
  {
    std::lock_guard lock(mutex_);
    session_handle_.clear();
    grant_ = GrantState::ended;
    // Not fetched back by a due press while the Closed is being judged: it may be a stop.
    quiet_until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockNoticeWaitMs) +
                   std::chrono::seconds(1);
  }
  if (locked()) {
    return;  // the lock ended it; the unlock fetches it back
  }
  // The lock's own notice may still be on its way; until then the grant is ended, and if no lock
  // comes it was the person who stopped it.
  if (closed_judge_ != 0) {
    g_source_remove(closed_judge_);
  }
  closed_judge_ = g_timeout_add(kLockNoticeWaitMs, on_closed_judge_due, this);
}

void PortalSession::on_closed_judged() {
  closed_judge_ = 0;
  if (locked()) {
    return;
  }
  std::lock_guard lock(mutex_);
  if (grant_ == GrantState::ended) {
    grant_ = GrantState::stopped;
  }
}

void PortalSession::on_session_state(const SessionState& before, const SessionState& now) {
  const bool was_locked = before.locked.value_or(false);
  const bool is_locked = now.locked.value_or(false);
  if (!was_locked && is_locked) {
    if (closed_judge_ != 0) {
      g_source_remove(std::exchange(closed_judge_, 0));  // a lock's Closed, not a stop
    }
    if (grant() == GrantState::asking) {
      // A dialog left up through a lock is never answered: take it down, ask again at unlock.
      abandon();
      close_session();
      set_grant(GrantState::ended);
    }
    return;
  }
  if (was_locked && !is_locked && grant() == GrantState::ended) {
    set_grant(GrantState::asking);
    before_asking_ = GrantState::ended;
    begin();
  }
}

void PortalSession::on_service_appeared(bool backend) {
  (backend ? backend_seen_ : portal_seen_) = true;
}

// The service went away: whatever it held or was asking for is gone with it. The old session is
// never sent another key; it is closed, and a new one is fetched unless the screen is locked.
void PortalSession::on_service_vanished(bool backend) {
  if (!std::exchange(backend ? backend_seen_ : portal_seen_, false)) {
    return;  // not yet started when the watch began; the first call starts it
  }
  if (!backend) {
    version_ = 0;  // a portal that comes back may be another version
  }
  const GrantState state = grant();
  if (state != GrantState::held && state != GrantState::asking) {
    return;
  }
  abandon();
  if (backend) {
    close_session();  // through the portal, which is still there
  } else {
    std::lock_guard lock(mutex_);
    session_handle_.clear();
  }
  if (closed_subscription_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_, std::exchange(closed_subscription_, 0));
  }
  set_grant(GrantState::ended);
  if (!locked()) {
    set_grant(GrantState::asking);
    before_asking_ = GrantState::ended;
    begin();
  }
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
  if (!session.empty() && bus_ != nullptr) {
    g_dbus_connection_call(bus_, kPortalName, session.c_str(), "org.freedesktop.portal.Session",
                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }
}

}  // namespace nodvane::platform
