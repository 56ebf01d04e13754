// The decision of the session's idle source on Linux (see idle_sources.hpp) and the port's
// create_idle_source. The probes answer within a bound each: the decision is taken once, by the
// presence thread, and a compositor or bus that does not answer must not hold it up for long.

#include "platform/linux/idle_sources.hpp"

#include <utility>

#include "core/ports/platform.hpp"
#include "platform/linux/idle_wayland_watch.hpp"
#include "platform/linux/session_environment.hpp"

namespace nodvane::platform {
namespace {

// A desktop still starting may answer slowly; the decision is taken only once, so it waits
// longer than a single reading does.
constexpr std::chrono::milliseconds kProbeBound{3000};

}  // namespace

IdleSourceKind choose_idle_source(const IdleSessionFacts& facts) {
  if (!facts.wayland) {
    return facts.x_display ? IdleSourceKind::x11 : IdleSourceKind::none;
  }
  // Never the X display beside a Wayland session: XWayland counts keys the compositor does not.
  if (facts.mutter_idle_monitor) {
    return IdleSourceKind::mutter;
  }
  if (facts.ext_idle_notifier) {
    return IdleSourceKind::ext_idle_notifier;
  }
  if (facts.kde_idle) {
    return IdleSourceKind::kde_idle;
  }
  return IdleSourceKind::none;
}

std::string_view idle_source_kind_name(IdleSourceKind kind) {
  switch (kind) {
    case IdleSourceKind::x11:
      return "x11";
    case IdleSourceKind::mutter:
      return "mutter";
    case IdleSourceKind::ext_idle_notifier:
      return "ext-idle-notifier";
    case IdleSourceKind::kde_idle:
      return "kde-idle";
    case IdleSourceKind::none:
      break;
  }
  return "none";
}

std::unique_ptr<IdleSource> create_session_idle_source(IdleSourceKind& kind) {
  IdleSessionFacts facts;
  facts.wayland = wayland_session();
  facts.x_display = environment_has("DISPLAY");
  std::unique_ptr<IdleSource> mutter;
  std::unique_ptr<WaylandIdleWatch> watch;
  if (facts.wayland) {
    mutter = make_mutter_idle_source();
    facts.mutter_idle_monitor =
        mutter->observe(monotonic_now(), kProbeBound).kind == IdleObservation::Kind::idle_time;
    if (!facts.mutter_idle_monitor) {
      watch = WaylandIdleWatch::open(kProbeBound);
      facts.ext_idle_notifier = watch && watch->offers(IdleProtocol::ext_idle_notifier);
      facts.kde_idle = watch && watch->offers(IdleProtocol::kde_idle);
    }
  }
  kind = choose_idle_source(facts);
  switch (kind) {
    case IdleSourceKind::x11:
      return make_x11_idle_source();
    case IdleSourceKind::mutter:
      return mutter;
    case IdleSourceKind::ext_idle_notifier:
      return make_wayland_idle_source(IdleProtocol::ext_idle_notifier, std::move(watch),
                                      kProbeBound);
    case IdleSourceKind::kde_idle:
      return make_wayland_idle_source(IdleProtocol::kde_idle, std::move(watch), kProbeBound);
    case IdleSourceKind::none:
      break;
  }
  return nullptr;
}

std::unique_ptr<IdleSource> create_idle_source() {
  IdleSourceKind kind = IdleSourceKind::none;
  return create_session_idle_source(kind);
}

}  // namespace nodvane::platform
