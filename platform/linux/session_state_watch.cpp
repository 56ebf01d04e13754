#include "platform/linux/session_state_watch.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/ports/main_loop.hpp"
#include "core/ports/platform.hpp"

namespace nodvane::platform {
namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kLogindSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// A screen saver interface: the names that may own it, its object and its interface. gnome-shell
// serves org.gnome.ScreenSaver under its shield's name too; either answers.
struct ScreenSaver {
  const char* names[2];
  const char* path;
  const char* interface;
  std::optional<bool> SessionSources::*field;
};

constexpr ScreenSaver kScreenSavers[] = {
    {{"org.gnome.ScreenSaver", "org.gnome.Shell.ScreenShield"},
     "/org/gnome/ScreenSaver",
     "org.gnome.ScreenSaver",
     &SessionSources::gnome_screensaver},
    {{"org.freedesktop.ScreenSaver", nullptr},
     "/org/freedesktop/ScreenSaver",
     "org.freedesktop.ScreenSaver",
     &SessionSources::freedesktop_screensaver},
};

// One watched name of one screen saver, for the callbacks. Main thread only.
struct ScreenSaverName {
  const ScreenSaver* saver;
  const char* name;
  bool owned = false;
  bool first_seen = false;  // its watch has called once, appeared or vanished
};

// The watch's first callback for a name counts towards the first answers.
void first_callback(ScreenSaverName& watched) {
  if (!std::exchange(watched.first_seen, true)) {
    SessionStateWatch::instance().await_first_answer(-1);
  }
}

std::vector<ScreenSaverName>& screensaver_names() {
  static auto* const names = new std::vector<ScreenSaverName>;
  return *names;
}

void set_screensaver(const ScreenSaver& saver, std::optional<bool> active) {
  SessionStateWatch::instance().update(
      [&](SessionSources& sources) { sources.*(saver.field) = active; });
}

void on_screensaver_answer(GObject* source, GAsyncResult* result, gpointer data) {
  const auto* saver = static_cast<const ScreenSaver*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  SessionStateWatch::instance().await_first_answer(-1);
  if (reply == nullptr) {
    return;
  }
  gboolean active = FALSE;
  g_variant_get(reply, "(b)", &active);
  g_variant_unref(reply);
  set_screensaver(*saver, active != FALSE);
}

void on_screensaver_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
    return;
  }
  gboolean active = FALSE;
  g_variant_get(parameters, "(b)", &active);
  set_screensaver(*static_cast<const ScreenSaver*>(data), active != FALSE);
}

void on_screensaver_appeared(GDBusConnection* bus, const gchar* name, const gchar*, gpointer data) {
  auto& watched = screensaver_names()[GPOINTER_TO_SIZE(data)];
  watched.owned = true;
  SessionStateWatch::instance().await_first_answer(+1);
  first_callback(watched);
  g_dbus_connection_call(bus, name, watched.saver->path, watched.saver->interface, "GetActive",
                         nullptr, G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         on_screensaver_answer, const_cast<ScreenSaver*>(watched.saver));
}

// Unknown again only when no name of that screen saver is owned any more.
void on_screensaver_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto& watched = screensaver_names()[GPOINTER_TO_SIZE(data)];
  watched.owned = false;
  first_callback(watched);
  for (const ScreenSaverName& other : screensaver_names()) {
    if (other.saver == watched.saver && other.owned) {
      return;
    }
  }
  set_screensaver(*watched.saver, std::nullopt);
}

void watch_screensavers(GDBusConnection* bus) {
  for (const ScreenSaver& saver : kScreenSavers) {
    // Signals from any sender on the interface's own object: the shell may send them under either
    // of its names.
    g_dbus_connection_signal_subscribe(bus, nullptr, saver.interface, "ActiveChanged", saver.path,
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_screensaver_changed,
                                       const_cast<ScreenSaver*>(&saver), nullptr);
    for (const char* name : saver.names) {
      if (name != nullptr) {
        screensaver_names().push_back({&saver, name});
      }
    }
  }
  // Watched once the list is complete: the callbacks find their entry by its index.
  SessionStateWatch::instance().await_first_answer(static_cast<int>(screensaver_names().size()));
  for (std::size_t i = 0; i < screensaver_names().size(); ++i) {
    g_bus_watch_name_on_connection(bus, screensaver_names()[i].name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   on_screensaver_appeared, on_screensaver_vanished,
                                   GSIZE_TO_POINTER(i), nullptr);
  }
}

// logind: the session object, found by XDG_SESSION_ID when the session set it, else by process.
struct Logind {
  GDBusConnection* bus = nullptr;
  std::string session_path;
  guint changed_subscription = 0;
  bool first_seen = false;  // the name watch has called once
};

Logind& logind() {
  static auto* const state = new Logind;
  return *state;
}

void read_logind_properties(GVariant* properties, SessionSources& sources) {
  gboolean value = FALSE;
  if (g_variant_lookup(properties, "LockedHint", "b", &value)) {
    sources.logind_locked = value != FALSE;
  }
  if (g_variant_lookup(properties, "Active", "b", &value)) {
    sources.logind_active = value != FALSE;
  }
}

void on_logind_properties(GObject* source, GAsyncResult* result, gpointer first) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (first != nullptr) {
    SessionStateWatch::instance().await_first_answer(-1);
  }
  if (reply == nullptr) {
    return;
  }
  GVariant* properties = nullptr;
  g_variant_get(reply, "(@a{sv})", &properties);
  SessionStateWatch::instance().update(
      [&](SessionSources& sources) { read_logind_properties(properties, sources); });
  g_variant_unref(properties);
  g_variant_unref(reply);
}

void ask_logind_properties(bool first) {
  Logind& state = logind();
  g_dbus_connection_call(state.bus, kLogindName, state.session_path.c_str(), kProperties, "GetAll",
                         g_variant_new("(s)", kLogindSession), G_VARIANT_TYPE("(a{sv})"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_logind_properties,
                         first ? GINT_TO_POINTER(1) : nullptr);
}

void on_logind_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
    return;
  }
  const gchar* interface = nullptr;
  GVariant* changed = nullptr;
  GVariant* invalidated = nullptr;
  g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, &invalidated);
  if (std::string_view(interface) == kLogindSession) {
    SessionStateWatch::instance().update(
        [&](SessionSources& sources) { read_logind_properties(changed, sources); });
    // logind may only name a property as changed without its value: read them again.
    if (g_variant_n_children(invalidated) > 0) {
      ask_logind_properties(false);
    }
  }
  g_variant_unref(changed);
  g_variant_unref(invalidated);
}

void on_logind_session_found(GObject* source, GAsyncResult* result, gpointer first) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) {
    if (first != nullptr) {
      SessionStateWatch::instance().await_first_answer(-1);
    }
    return;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  Logind& state = logind();
  state.session_path = path;
  g_variant_unref(reply);
  state.changed_subscription = g_dbus_connection_signal_subscribe(
      state.bus, kLogindName, kProperties, "PropertiesChanged", state.session_path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_logind_changed, nullptr, nullptr);
  ask_logind_properties(first != nullptr);  // a first answer is in when the properties are
}

void on_logind_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer) {
  const bool first = !std::exchange(logind().first_seen, true);
  const char* id = std::getenv("XDG_SESSION_ID");
  const bool by_id = id != nullptr && *id != '\0';
  g_dbus_connection_call(
      bus, kLogindName, kLogindPath, kLogindManager, by_id ? "GetSession" : "GetSessionByPID",
      by_id ? g_variant_new("(s)", id) : g_variant_new("(u)", static_cast<guint32>(::getpid())),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_logind_session_found,
      first ? GINT_TO_POINTER(1) : nullptr);
}

void on_logind_vanished(GDBusConnection*, const gchar*, gpointer) {
  Logind& state = logind();
  if (!std::exchange(state.first_seen, true)) {
    SessionStateWatch::instance().await_first_answer(-1);
  }
  if (state.changed_subscription != 0) {
    g_dbus_connection_signal_unsubscribe(state.bus, std::exchange(state.changed_subscription, 0));
  }
  state.session_path.clear();
  SessionStateWatch::instance().update([](SessionSources& sources) {
    sources.logind_locked.reset();
    sources.logind_active.reset();
  });
}

void on_system_bus(GObject*, GAsyncResult* result, gpointer) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  SessionStateWatch::instance().await_first_answer(-1);
  if (bus == nullptr) {
    return;  // no system bus: logind stays unknown
  }
  SessionStateWatch::instance().await_first_answer(+1);  // the name watch's first call
  logind().bus = bus;
  g_bus_watch_name_on_connection(bus, kLogindName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_logind_appeared, on_logind_vanished, nullptr, nullptr);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  SessionStateWatch::instance().await_first_answer(-1);
  if (bus != nullptr) {
    watch_screensavers(bus);
  }
}

}  // namespace

SessionState merge_session_sources(const SessionSources& sources) {
  SessionState state;
  for (const std::optional<bool>& says :
       {sources.logind_locked, sources.gnome_screensaver, sources.freedesktop_screensaver}) {
    if (says) {
      state.locked = state.locked.value_or(false) || *says;
    }
  }
  state.active = sources.logind_active;
  return state;
}

SessionStateWatch& SessionStateWatch::instance() {
  static SessionStateWatch* const watch = [] {
    auto* made = new SessionStateWatch;
    post_to_main_loop([made] { made->start(); });
    return made;
  }();
  return *watch;
}

SessionState SessionStateWatch::current() {
  std::lock_guard lock(mutex_);
  return state_;
}

void SessionStateWatch::listen(Listener listener) {
  listeners_.push_back(std::move(listener));
}

void SessionStateWatch::update(const std::function<void(SessionSources&)>& change) {
  SessionState before;
  SessionState now;
  {
    std::lock_guard lock(mutex_);
    before = state_;
    change(sources_);
    state_ = merge_session_sources(sources_);
    now = state_;
  }
  if (now == before) {
    return;
  }
  for (const Listener& listener : listeners_) {
    listener(before, now);
  }
}

bool SessionStateWatch::settled() {
  std::lock_guard lock(mutex_);
  return settled_;
}

void SessionStateWatch::await_first_answer(int change) {
  std::lock_guard lock(mutex_);
  first_answers_awaited_ += change;
  if (first_answers_awaited_ == 0) {
    settled_ = true;
  }
}

void SessionStateWatch::start() {
  // A bus that takes its time is not waited for beyond this.
  g_timeout_add_seconds(
      5,
      [](gpointer self) {
        auto* watch = static_cast<SessionStateWatch*>(self);
        std::lock_guard lock(watch->mutex_);
        watch->settled_ = true;
        return G_SOURCE_REMOVE;
      },
      this);
  await_first_answer(+2);  // the two buses
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_system_bus, nullptr);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, nullptr);
}

// The port's question, asked by the presence thread: a key now would land in a lock screen (or
// dismiss a screen saver), or go to a session that is not in front of its seat.
bool session_locked_or_away() {
  const SessionState state = SessionStateWatch::instance().current();
  return state.locked.value_or(false) || !state.active.value_or(true);
}

}  // namespace nodvane::platform
