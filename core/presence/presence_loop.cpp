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
  check_last_press();
  const std::optional<PresenceReading> reading = take_reading(*store_, environment_.local_now);
  if (!reading || !reading->inside_window || !reading->enabled) {
    return;
  }
  // Made before any press, so that the first press can already be weighed against the person's
  // input and judged; its probes may take seconds, which is why it is not made at start-up.
  ensure_idle_source();
  // The tests run cheapest first. The trust query may ask the system (a dialog of its own, the
  // first time), so it comes once the interval alone makes a press due, before anything about
  // the person is known: the ask does not wait for them to leave the keyboard.
  if (!interval_elapsed(*reading) || waiting_for_person(*reading) || !environment_.trusted()) {
    return;
  }
  if (environment_.session_locked_or_away && environment_.session_locked_or_away()) {
    report_skip(PressResult::locked);
    return;
  }
  switch (judge_person(*reading)) {
    case PersonVerdict::ask_again_next_tick:
      return;
    case PersonVerdict::not_needed:
      report_skip(PressResult::not_needed);
      return;
    case PersonVerdict::press:
      break;
  }
  if (!ensure_synthesizer()) {
    return;
  }
  // The press is judged from the moment its first event left: a desktop may count it as
  // activity before the whole sequence has been posted.
  const std::chrono::nanoseconds started = environment_.monotonic_now();
  const Posted posted = press_sequence(*reading);
  last_press_ = environment_.monotonic_now();
  report_press(posted, started);
}

// Reads the person's last input and weighs it against our own last press. Input just after our
// press is the press's own; any later input is the person's, and the press waits until that
// input is an interval old. A source that cannot tell leaves the interval alone in charge.
PresenceLoop::PersonVerdict PresenceLoop::judge_person(const PresenceReading& reading) {
  person_input_at_.reset();
  if (!idle_source_) {
    return PersonVerdict::press;
  }
  const InputQuiet quiet = idle_source_->quiet_time(kIdleReadBound);
  if (quiet.kind == InputQuiet::Kind::not_yet) {
    return PersonVerdict::ask_again_next_tick;
  }
  if (environment_.report) {
    environment_.report->record_quiet(
        quiet.kind == InputQuiet::Kind::known ? std::optional(quiet.since_input) : std::nullopt);
  }
  if (quiet.kind != InputQuiet::Kind::known) {
    return PersonVerdict::press;
  }
  const std::chrono::nanoseconds now = environment_.monotonic_now();
  const std::chrono::nanoseconds last_input = now - quiet.since_input;
  if (last_input <= last_press_ + kOwnInputSpan ||
      quiet.since_input >= std::chrono::seconds(reading.interval_secs)) {
    return PersonVerdict::press;
  }
  person_input_at_ = last_input;
  return PersonVerdict::not_needed;
}

bool PresenceLoop::waiting_for_person(const PresenceReading& reading) const {
  // Measured against the interval of this tick, so that a shorter interval set while waiting
  // takes effect at once and a longer one is not cut short.
  return person_input_at_ && environment_.monotonic_now() - *person_input_at_ <
                                 std::chrono::seconds(reading.interval_secs);
}

void PresenceLoop::ensure_idle_source() {
  if (idle_source_made_) {
    return;
  }
  idle_source_made_ = true;
  if (environment_.create_idle_source) {
    idle_source_ = environment_.create_idle_source();
  }
}

// A press held back changes neither the not-counted run, nor its reason, nor the latest press.
void PresenceLoop::report_skip(PressResult why) {
  if (environment_.report) {
    environment_.report->record_skip(why);
  }
}

void PresenceLoop::report_press(const Posted& posted, std::chrono::nanoseconds started) {
  if (!environment_.report) {
    return;
  }
  environment_.report->record_press(environment_.route_name ? environment_.route_name() : "",
                                    started);
  if (posted.key_refused) {
    // The person must choose another key: renewing the route would not help.
    unchecked_press_.reset();
    environment_.report->record_check(key_refused(*posted.key_refused));
    return;
  }
  if (!posted.any) {
    unchecked_press_.reset();
    environment_.report->record_check(nothing_posted(posted.first_error));
    return;
  }
  unchecked_press_ = started;
}

// The verdict on the latest press, at the first tick at which the idle source can tell. The read
// is bounded, so a source that does not answer delays the loop by at most that bound.
void PresenceLoop::check_last_press() {
  if (!unchecked_press_ || !environment_.report) {
    return;
  }
  ensure_idle_source();
  if (!idle_source_) {
    unchecked_press_.reset();
    environment_.report->record_check(no_idle_source());
    return;
  }
  if (environment_.monotonic_now() - *unchecked_press_ < idle_source_->settle_time()) {
    return;
  }
  const IdleObservation observation = idle_source_->observe(*unchecked_press_, kIdleReadBound);
  const std::chrono::nanoseconds since_press = environment_.monotonic_now() - *unchecked_press_;
  unchecked_press_.reset();
  const PressCheck check = judge_press(observation, since_press);
  environment_.report->record_check(check);
  if (check.result == PressResult::not_counted) {
    renew_input_if_stuck();
  }
}

void PresenceLoop::renew_input_if_stuck() {
  if (!environment_.renew_input ||
      environment_.report->snapshot().not_counted_in_a_row < kRenewAfterNotCounted) {
    return;
  }
  const std::chrono::nanoseconds now = environment_.monotonic_now();
  if (last_renewal_ && now - *last_renewal_ < kShortestRenewalGap) {
    return;
  }
  last_renewal_ = now;
  environment_.renew_input();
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
// without a key are skipped; one failed event never keeps the others from being posted. A key
// that the route refuses outright stops the whole press before its first event, so no modifier
// is left to change what the person types. What was posted is kept only for the press's verdict.
PresenceLoop::Posted PresenceLoop::press_sequence(const PresenceReading& reading) {
  Posted posted;
  const auto note = [&posted](const Status& status) {
    if (status.ok()) {
      posted.any = true;
    } else if (!posted.first_error) {
      posted.first_error = status.error().message;
    }
  };
  std::vector<SynthKey> held;
  held.reserve(reading.modifiers.size());
  for (const std::string& name : reading.modifiers) {
    if (std::optional<SynthKey> key = parse_key_name(name)) {
      held.push_back(*key);
    }
  }
  const std::optional<SynthKey> main_key = parse_key_name(reading.key);
  std::vector<SynthKey> whole = held;
  if (main_key) {
    whole.push_back(*main_key);
  }
  for (const SynthKey& key : whole) {
    if (std::optional<std::string> why = synthesizer_->refusal(key)) {
      posted.key_refused = std::move(why);
      return posted;
    }
  }
  for (const SynthKey& key : held) {
    note(synthesizer_->press(key));
  }
  if (main_key) {
    note(synthesizer_->click(*main_key));
  } else if (!posted.first_error) {
    posted.first_error = "the key's name \"" + reading.key + "\" is not a key";
  }
  for (auto key = held.rbegin(); key != held.rend(); ++key) {
    note(synthesizer_->release(*key));
  }
  return posted;
}

}  // namespace nodvane
