#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/idle_time.hpp"
#include "core/ports/key_synthesizer.hpp"
#include "core/ports/platform.hpp"
#include "core/presence/presence_report.hpp"
#include "core/settings/settings_store.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// Everything the loop takes from the outside world, injectable so that the tick rules can be
// tested against a fake clock and a recording synthesizer.
struct PresenceEnvironment {
  std::function<std::chrono::nanoseconds()> monotonic_now;
  std::function<std::optional<platform::LocalTime>()> local_now;
  std::function<void()> sleep_one_second;
  std::function<bool()> trusted;
  std::function<Result<std::unique_ptr<KeySynthesizer>>()> create_synthesizer;

  // Where each press and its verdict are reported; none keeps no report and checks nothing.
  std::shared_ptr<PresenceReportBoard> report;
  // The session's idle source (made once, on the loop's thread; none when the session has none)
  // and the name of the route the keys take, for the report.
  std::function<std::unique_ptr<IdleSource>()> create_idle_source;
  std::function<std::string()> route_name;
  // Called when presses keep going uncounted (see kRenewAfterNotCounted); none renews nothing.
  std::function<void()> renew_input;
  // Whether a key now would reach a locked screen or a session not in front; none never holds
  // a press back.
  std::function<bool()> session_locked_or_away;

  // The real clocks, sleep, synthesizer and idle source; `trusted` answers whether a press may be
  // posted, and the verdicts go to `report`.
  static PresenceEnvironment system(std::function<bool()> trusted,
                                    std::shared_ptr<PresenceReportBoard> report);
};

// How long the loop waits, at most, for the session's idle source to answer.
inline constexpr std::chrono::milliseconds kIdleReadBound{500};

// Input that the session counts within this span after our own press is taken as the press's
// own: the server stamps it a few milliseconds after we did, and the person's next press would
// otherwise seem to follow every one of ours.
inline constexpr std::chrono::seconds kOwnInputSpan{1};

// After this many presses in a row that the session did not count, the route is asked to renew
// what it holds (a keyboard or a session that survived a compositor restart but no longer
// reaches it), at most once in the shortest renewal gap.
inline constexpr unsigned kRenewAfterNotCounted = 2;
inline constexpr std::chrono::minutes kShortestRenewalGap{10};

// Presses are never closer together than this, whatever the settings say.
inline constexpr std::uint64_t kShortestIntervalSecs = 5;

// What one tick takes from the settings, copied in a single hold of the store's lock.
struct PresenceReading {
  bool enabled = false;
  std::uint64_t interval_secs = kShortestIntervalSecs;  // already raised to the floor
  std::string key;
  std::vector<std::string> modifiers;
  bool inside_window = false;  // today's window holds the current minute

  bool operator==(const PresenceReading&) const = default;
};

// Copies the values the loop needs and judges today's window, all under one hold of the lock
// (the local-time lookup included, so the window is judged against the record it belongs to).
// None when the local time cannot be resolved.
std::optional<PresenceReading> take_reading(
    const SettingsStore& store,
    const std::function<std::optional<platform::LocalTime>()>& local_now);

// The once-a-second loop that presses the configured key while the switch is on, today's window
// holds the current minute, the system allows synthetic input, and the interval has passed since
// the later of our own last press and the person's last input: a press made while the person is
// at the keyboard does nothing for presence and may land in their typing. Nothing is pressed
// while the session is locked or not in front. Where the idle time cannot be read, presses follow
// the interval alone. After each press the loop asks the session's idle source whether the press
// was counted, at the first tick at which the source can tell, and reports the verdict. Owned and
// used by one thread; only the store and the report are shared.
class PresenceLoop {
 public:
  // The start instant is taken here: construct the loop on the thread that runs it.
  PresenceLoop(std::shared_ptr<SettingsStore> store, PresenceEnvironment environment);

  // One tick: sleep one second, read the settings, press when a press is due.
  void tick();

  // Ticks for ever.
  [[noreturn]] void run();

 private:
  // What a press sequence posted: whether any event was accepted, and the first refusal.
  struct Posted {
    bool any = false;
    std::optional<std::string> first_error;
    std::optional<std::string> key_refused;  // the route would not post the key: nothing was sent
  };

  // What the person's last input says about a press that the interval alone makes due.
  enum class PersonVerdict { press, not_needed, ask_again_next_tick };

  bool interval_elapsed(const PresenceReading& reading) const;
  bool waiting_for_person(const PresenceReading& reading) const;
  PersonVerdict judge_person(const PresenceReading& reading);
  void ensure_idle_source();
  bool ensure_synthesizer();
  Posted press_sequence(const PresenceReading& reading);
  void report_press(const Posted& posted, std::chrono::nanoseconds started);
  void report_skip(PressResult why);
  void check_last_press();
  void renew_input_if_stuck();

  std::shared_ptr<SettingsStore> store_;
  PresenceEnvironment environment_;
  std::chrono::nanoseconds last_press_;
  std::unique_ptr<KeySynthesizer> synthesizer_;
  std::optional<std::chrono::nanoseconds> unchecked_press_;  // a press still awaiting its verdict
  std::unique_ptr<IdleSource> idle_source_;
  bool idle_source_made_ = false;
  // The person's last input, as last read, while it keeps a due press waiting: the source is not
  // read again before that input is an interval old.
  std::optional<std::chrono::nanoseconds> person_input_at_;
  std::optional<std::chrono::nanoseconds> last_renewal_;
};

// Starts the presence loop on a detached thread (2 MiB stack, no name) that runs until the
// process ends. The error carries the system's reason when no thread could be created.
Status start_presence_thread(std::shared_ptr<SettingsStore> store, PresenceEnvironment environment);

}  // namespace nodvane
