#pragma once

// A fake outside world for the presence loop: a monotonic clock and a wall clock that the fake
// sleep moves forward, a switchable trust answer and a synthesizer that records what it posts.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/presence/presence_loop.hpp"

namespace nodvane::testing_support {

// "down Shift", "click F15", "up Control", "click 'k'"
std::string describe(const SynthKey& key);

struct PostedEvent {
  int tick;
  std::string what;

  bool operator==(const PostedEvent&) const = default;
};

class FakePresenceWorld {
 public:
  // Monday 12:00:00 on the wall clock, ten thousand seconds on the monotonic clock.
  std::chrono::nanoseconds monotonic{std::chrono::seconds(10000)};
  std::chrono::seconds wall_since_monday{12 * 3600};
  // How far the monotonic clock moves over one simulated one-second sleep.
  std::chrono::nanoseconds monotonic_step{std::chrono::seconds(1)};
  bool local_time_resolves = true;
  bool trusted = true;
  int failing_constructions = 0;     // this many constructions fail before one succeeds
  bool synthesizer_accepts = false;  // whether posted events report success

  // The session's idle source: its settle time and its answer for a press; none when absent.
  bool has_idle_source = true;
  std::chrono::milliseconds idle_settle{0};
  std::function<IdleObservation(std::chrono::nanoseconds pressed_at)> idle_answer =
      [](std::chrono::nanoseconds) { return IdleObservation{}; };
  // Its answer to "how long since the last input?"; by default it cannot tell, so presses follow
  // the interval alone.
  std::function<InputQuiet()> quiet_answer = [] { return InputQuiet{}; };
  // The person's last input on the monotonic clock: sets quiet_answer to read it as a number.
  void person_typed_at(std::chrono::nanoseconds at);
  bool session_locked_or_away = false;
  // Key names the synthesizer refuses, with the reason it gives.
  std::function<std::optional<std::string>(const SynthKey&)> refusal = [](const SynthKey&) {
    return std::optional<std::string>();
  };
  std::shared_ptr<PresenceReportBoard> report = std::make_shared<PresenceReportBoard>();

  int ticks = 0;                   // ticks begun so far; the first tick is number 1
  std::vector<int> renewal_ticks;  // when the loop asked the route to renew its input
  int trust_queries = 0;
  int construction_attempts = 0;
  std::vector<PostedEvent> events;
  struct IdleRead {
    int tick;
    std::chrono::nanoseconds pressed_at;
    std::chrono::milliseconds bound;
  };
  std::vector<IdleRead> idle_reads;
  std::vector<int> quiet_reads;  // ticks at which the loop asked for the time since input
  int idle_sources_made = 0;
  int ticks_at_idle_source = 0;  // the tick at which the idle source was made

  // The computer sleeps: wall time passes, the monotonic clock stands still.
  void suspend(std::chrono::seconds duration) { wall_since_monday += duration; }

  PresenceEnvironment environment();

  // Ticks of the main key's clicks.
  std::vector<int> click_ticks() const;

 private:
  std::optional<platform::LocalTime> local_time() const;
};

}  // namespace nodvane::testing_support
