#include "core/presence/presence_loop.hpp"

#include <algorithm>
#include <utility>

#include "core/presence/key_names.hpp"
#include "core/presence/schedule_window.hpp"

namespace nodvane {
namespace {

constexpr std::chrono::seconds kStartBacklog{3600};

// One hour before the start, so that the first press is due as soon as everything else allows
// it. The monotonic clock counts from boot, so within the first hour after boot (when a program
// started at login runs) that instant lies before the clock's origin; it is still a valid,
// negative reading here. Only an instant below the representable range falls back to the start.
std::chrono::nanoseconds initial_last_press(std::chrono::nanoseconds start) {
  if (start < std::chrono::nanoseconds::min() + kStartBacklog) {
    return start;
  }
  return start - kStartBacklog;
}

}  // namespace

std::optional<PresenceReading> take_reading(
    const SettingsStore& store,
    const std::function<std::optional<platform::LocalTime>()>& local_now) {
  const SettingsStore::Access access = store.lock();
  const Config& config = access.config();
  PresenceReading reading;
  reading.enabled = config.enabled;
  reading.interval_secs = std::max(config.interval_secs, kShortestIntervalSecs);
  reading.key = config.key.key;
  reading.modifiers = config.key.modifiers;
  const std::optional<platform::LocalTime> now = local_now();
  if (!now || now->weekday_from_monday >= config.days.size()) {
    return std::nullopt;
  }
  reading.inside_window =
      within_schedule(config.days[now->weekday_from_monday], now->minute_of_day);
  return reading;
}

PresenceLoop::PresenceLoop(std::shared_ptr<SettingsStore> store, PresenceEnvironment environment)
    : store_(std::move(store)),
      environment_(std::move(environment)),
      last_press_(initial_last_press(environment_.monotonic_now())) {}

void PresenceLoop::tick() {
  environment_.sleep_one_second();
  const std::optional<PresenceReading> reading = take_reading(*store_, environment_.local_now);
  // The tests run cheapest first; the trust query is the only one that asks the system, so it
  // is made only when a press would otherwise be due.
  if (!reading || !reading->inside_window || !reading->enabled || !interval_elapsed(*reading) ||
      !environment_.trusted()) {
    return;
  }
  if (!ensure_synthesizer()) {
    return;
  }
  press_sequence(*reading);
  last_press_ = environment_.monotonic_now();
}

void PresenceLoop::run() {
  for (;;) {
    tick();
  }
}

bool PresenceLoop::interval_elapsed(const PresenceReading& reading) const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(environment_.monotonic_now() - last_press_);
  const std::uint64_t whole_seconds =
      elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) : 0;
  return whole_seconds >= reading.interval_secs;
}

// The synthesizer is made on the first due press and kept for the rest of the process; a failed
// construction leaves it absent, so the next due tick tries again.
bool PresenceLoop::ensure_synthesizer() {
  if (synthesizer_) {
    return true;
  }
  Result<std::unique_ptr<KeySynthesizer>> created = environment_.create_synthesizer();
  if (!created || !created.value()) {
    return false;
  }
  synthesizer_ = std::move(created).value();
  return true;
}

// Modifiers go down in order, the main key is clicked, the modifiers come up in reverse. Names
// without a key are skipped; the outcome of each event is deliberately ignored, so one failed
// event never keeps the others from being posted.
void PresenceLoop::press_sequence(const PresenceReading& reading) {
  std::vector<SynthKey> held;
  held.reserve(reading.modifiers.size());
  for (const std::string& name : reading.modifiers) {
    if (std::optional<SynthKey> key = parse_key_name(name)) {
      held.push_back(*key);
    }
  }
  for (const SynthKey& key : held) {
    (void)synthesizer_->press(key);
  }
  if (const std::optional<SynthKey> main_key = parse_key_name(reading.key)) {
    (void)synthesizer_->click(*main_key);
  }
  for (auto key = held.rbegin(); key != held.rend(); ++key) {
    (void)synthesizer_->release(*key);
  }
}

}  // namespace nodvane
