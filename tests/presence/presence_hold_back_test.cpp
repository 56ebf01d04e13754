// When the loop holds a due press back: while the person is at the keyboard (their own input
// already counts, and a key of ours could land in their typing), and while the session is locked
// or not in front. Against a fake clock, idle source and session state.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/presence/presence_loop.hpp"
#include "tests/presence/fake_presence_world.hpp"

namespace nodvane {
namespace {

using namespace std::chrono_literals;
using testing_support::FakePresenceWorld;
using Ticks = std::vector<int>;

Config every(std::uint64_t interval_secs) {
  Config config;
  config.enabled = true;
  config.interval_secs = interval_secs;
  for (DaySchedule& day : config.days) {
    day = DaySchedule{true, 0, 0, 0, 0};
  }
  return config;
}

class HoldBack : public testing::Test {
 protected:
  HoldBack() { world_.synthesizer_accepts = true; }
  void start() { loop_ = std::make_unique<PresenceLoop>(store_, world_.environment()); }
  void run_until_tick(int last_tick) {
    while (world_.ticks < last_tick) {
      loop_->tick();
    }
  }
  // The monotonic instant of a tick, `extra` after it: tick k is at 10000 s + k.
  static std::chrono::nanoseconds at_tick(int tick, std::chrono::milliseconds extra = 0ms) {
    return std::chrono::seconds(10000 + tick) + extra;
  }
  // The idle source reports the later of our own last click and the person's input (none: the
  // person has not touched the keyboard since the start), as a session's idle time does.
  void session_sees_person_at(std::optional<std::chrono::nanoseconds> person) {
    world_.quiet_answer = [this, person] {
      std::chrono::nanoseconds last = std::chrono::seconds(0);
      const Ticks clicks = world_.click_ticks();
      if (!clicks.empty()) {
        last = at_tick(clicks.back());
      }
      if (person && *person <= world_.monotonic && *person > last) {
        last = *person;
      }
      return InputQuiet{
          InputQuiet::Kind::known,
          std::chrono::duration_cast<std::chrono::milliseconds>(world_.monotonic - last)};
    };
  }

  std::shared_ptr<SettingsStore> store_ = SettingsStore::create(every(5));
  FakePresenceWorld world_;
  std::unique_ptr<PresenceLoop> loop_;
};

struct HoldBackCase {
  const char* story;
  // The person's last input, after our first press at tick 1; none: not since the start.
  std::optional<std::chrono::milliseconds> person_after_first_press;
  enum class Source { answers, no_answer, none, not_yet_once } source = Source::answers;
  bool locked = false;  // from tick 2 on: locked, or another session in front
  Ticks clicks;         // up to tick 16
  Ticks quiet_reads;    // up to tick 16
  std::optional<PressResult> result_at_6;
};

// Our first press comes at tick 1 (nobody typed since the start); the interval is 5 s, so the
// next press is due at tick 6 by the timer alone.
TEST_F(HoldBack, ADuePressWaitsForAFullIntervalWithoutThePersonsInput) {
  using Source = HoldBackCase::Source;
  const HoldBackCase cases[] = {
      {"nobody typed: presses follow the interval",
       std::nullopt,
       Source::answers,
       false,
       {1, 6, 11, 16},
       {1, 6, 11, 16},
       std::nullopt},
      {"input within a second after our press is the press's own",
       700ms,
       Source::answers,
       false,
       {1, 6, 11, 16},
       {1, 6, 11, 16},
       std::nullopt},
      {"input exactly a second after our press is still ours",
       1000ms,
       Source::answers,
       false,
       {1, 6, 11, 16},
       {1, 6, 11, 16},
       std::nullopt},
      // Input at tick 3: not needed at tick 6; at tick 8 the idle time equals the interval.
      {"the person typed after our press: the press waits until the idle time equals the interval",
       2000ms,
       Source::answers,
       false,
       {1, 8, 13},
       {1, 6, 8, 13},
       PressResult::not_needed},
      {"looked at again only once that input is an interval old",
       2500ms,
       Source::answers,
       false,
       {1, 9, 14},
       {1, 6, 9, 14},
       PressResult::not_needed},
      {"the idle time cannot be read: presses follow the timer",
       2000ms,
       Source::no_answer,
       false,
       {1, 6, 11, 16},
       {1, 6, 11, 16},
       std::nullopt},
      {"no idle source: presses follow the timer",
       2000ms,
       Source::none,
       false,
       {1, 6, 11, 16},
       {},
       std::nullopt},
      {"a notifier not ready yet: asked again at the next tick",
       std::nullopt,
       Source::not_yet_once,
       false,
       {2, 7, 12},
       {1, 2, 7, 12},
       std::nullopt},
      {"locked: nothing pressed, nothing read",
       std::nullopt,
       Source::answers,
       true,
       {1},
       {1},
       PressResult::locked},
  };
  for (const HoldBackCase& c : cases) {
    SCOPED_TRACE(c.story);
    world_ = FakePresenceWorld{};
    world_.synthesizer_accepts = true;
    world_.has_idle_source = c.source != Source::none;
    std::optional<std::chrono::nanoseconds> person;
    if (c.person_after_first_press) {
      person = at_tick(1, *c.person_after_first_press);
    }
    session_sees_person_at(person);
    if (c.source == Source::no_answer) {
      world_.quiet_answer = [] { return InputQuiet{}; };
    } else if (c.source == Source::not_yet_once) {
      auto known = world_.quiet_answer;
      world_.quiet_answer = [this, known] {
        if (world_.quiet_reads.size() == 1) {
          return InputQuiet{InputQuiet::Kind::not_yet, 0ms};
        }
        return known();
      };
    }
    start();
    std::optional<PressResult> result_at_6;
    while (world_.ticks < 16) {
      world_.session_locked_or_away = c.locked && world_.ticks >= 1;
      loop_->tick();
      if (world_.ticks == 6) {
        result_at_6 = world_.report->snapshot().result;
      }
    }
    EXPECT_EQ(world_.click_ticks(), c.clicks);
    EXPECT_EQ(world_.quiet_reads, c.quiet_reads);
    if (c.result_at_6) {
      EXPECT_EQ(result_at_6, c.result_at_6);
    }
  }
}

// A person who keeps typing is looked at once an interval, never pressed into, and the report
// gives the idle time as last read; a held-back press leaves the run of uncounted presses alone.
TEST_F(HoldBack, APersonWhoKeepsTypingIsNeverPressedInto) {
  world_.quiet_answer = [] { return InputQuiet{InputQuiet::Kind::known, 300ms}; };
  start();
  run_until_tick(16);
  EXPECT_TRUE(world_.events.empty());
  EXPECT_EQ(world_.quiet_reads, (Ticks{1, 6, 11, 16}));
  const PresenceReport report = world_.report->snapshot();
  EXPECT_EQ(report.result, PressResult::not_needed);
  EXPECT_EQ(report.since_input, 300ms);
  EXPECT_EQ(report.pressed_at, std::nullopt);
  EXPECT_EQ(report.not_counted_in_a_row, 0u);
}

// The wait is measured against the interval of each tick: a longer one set while waiting is not
// cut short, a shorter one takes effect at once.
TEST_F(HoldBack, AnIntervalChangedWhileWaitingTakesEffectAtOnce) {
  struct Case {
    const char* story;
    std::uint64_t first_interval;
    int person_at_tick;
    int change_at_tick;  // while the press waits for the person
    std::uint64_t second_interval;
    int next_click;
  };
  // Our first press is at tick 1; the person's input comes before the next is due.
  const Case cases[] = {
      {"lengthened from 5 to 10 s", 5, 4, 7, 10, 14},
      {"shortened from 20 to 5 s", 20, 18, 22, 5, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    world_ = FakePresenceWorld{};
    world_.synthesizer_accepts = true;
    store_->replace(every(c.first_interval));
    session_sees_person_at(at_tick(c.person_at_tick));
    start();
    run_until_tick(c.change_at_tick - 1);
    ASSERT_EQ(world_.report->snapshot().result, PressResult::not_needed);
    store_->replace(every(c.second_interval));
    while (world_.click_ticks().size() < 2 && world_.ticks < 40) {
      loop_->tick();
    }
    ASSERT_EQ(world_.click_ticks().size(), 2u);
    EXPECT_EQ(world_.click_ticks()[1], c.next_click);
  }
}

// The desktop's permission is asked as soon as the switch is on inside the window, whether or not
// the person is at the keyboard: they are, when they have just switched it on.
TEST_F(HoldBack, ThePermissionIsAskedWhileThePersonIsActive) {
  world_.quiet_answer = [] { return InputQuiet{InputQuiet::Kind::known, 0ms}; };
  start();
  run_until_tick(1);
  EXPECT_EQ(world_.trust_queries, 1);
  EXPECT_TRUE(world_.events.empty());
}

// The idle source is made at the first tick with the switch on inside the window, before any
// press, and never at start-up: its probes may take seconds.
TEST_F(HoldBack, TheIdleSourceIsMadeAtTheFirstTickThatCouldPress) {
  Config off = every(5);
  off.enabled = false;
  store_->replace(off);
  start();
  run_until_tick(3);
  EXPECT_EQ(world_.idle_sources_made, 0);
  store_->replace(every(5));
  run_until_tick(4);
  EXPECT_EQ(world_.idle_sources_made, 1);
  EXPECT_EQ(world_.ticks_at_idle_source, 4);
  EXPECT_EQ(world_.quiet_reads, (Ticks{4}));
  run_until_tick(20);
  EXPECT_EQ(world_.idle_sources_made, 1);
}

// After an unlock the person's typing of the password is input: the next press comes an interval
// after it.
TEST_F(HoldBack, AfterAnUnlockThePressFollowsThePasswordByAnInterval) {
  session_sees_person_at(at_tick(10, 500ms));  // the password, typed at the lock screen
  start();
  world_.session_locked_or_away = true;
  run_until_tick(1);
  EXPECT_TRUE(world_.events.empty());
  run_until_tick(10);
  world_.session_locked_or_away = false;
  run_until_tick(20);
  EXPECT_EQ(world_.click_ticks(), (Ticks{16}));
}

// A key the route refuses sends nothing of the press, not even the modifiers, and the route is
// not renewed for it: the person must choose another key.
TEST_F(HoldBack, ARefusedKeySendsNothingAndSaysWhy) {
  Config config = every(5);
  config.key = KeySpec{"F20", {"Shift", "Control"}};
  store_->replace(config);
  world_.refusal = [](const SynthKey& key) -> std::optional<std::string> {
    if (key == SynthKey::named(NamedKey::F20)) {
      return "F20 is the microphone mute key on this desktop; choose another key";
    }
    return std::nullopt;
  };
  start();
  run_until_tick(30);
  EXPECT_TRUE(world_.events.empty());
  const PresenceReport report = world_.report->snapshot();
  EXPECT_EQ(report.result, PressResult::not_counted);
  EXPECT_EQ(report.reason, "F20 is the microphone mute key on this desktop; choose another key");
  EXPECT_GE(report.not_counted_in_a_row, 2u);
  EXPECT_TRUE(world_.renewal_ticks.empty());
  EXPECT_TRUE(world_.idle_reads.empty());

  // Held back while the person types, the refusal is still what they must act on.
  world_.quiet_answer = [] { return InputQuiet{InputQuiet::Kind::known, 0ms}; };
  run_until_tick(40);
  const PresenceReport held_back = world_.report->snapshot();
  EXPECT_EQ(held_back.result, PressResult::not_needed);
  EXPECT_EQ(held_back.reason, report.reason);
  EXPECT_EQ(held_back.not_counted_in_a_row, report.not_counted_in_a_row);
}

}  // namespace
}  // namespace nodvane
