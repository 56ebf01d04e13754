/*
 * Steps the presence loop tick by tick against a fake world and checks at which ticks keys are
 * posted. The fixture owns the settings store, the world and the loop. The loop takes its settings
 * from the store and its clock, trust answer and synthesizer from the world, which logs posted
 * events with their tick number. A test may replace the settings or change the world between
 * ticks, but whatever the loop reads when it is made, such as the starting clock, must be set
 * before start(). With the default one-second step, tick numbers double as seconds.
 */
#include "core/presence/presence_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "tests/presence/fake_presence_world.hpp"

namespace nodvane {
namespace {

using namespace std::chrono_literals;
using testing_support::FakePresenceWorld;
using testing_support::PostedEvent;
using Ticks = std::vector<int>;

// Switched on, F15 every 5 seconds, all day on every day.
Config active_config() {
  Config config;
  config.enabled = true;
  config.interval_secs = 5;
  // Equal start and end times mean the whole day, so the window never blocks a press unless a test
  // narrows a day.
  for (DaySchedule& day : config.days) {
    day = DaySchedule{true, 0, 0, 0, 0};
  }
  return config;
}

class PresenceTick : public testing::Test {
 protected:
  // The loop is made here and not in the constructor, because it measures its first interval from
  // the clock reading at this moment.
  void start() { loop_ = std::make_unique<PresenceLoop>(store_, world_.environment()); }
  void start_with(const Config& config) {
    store_->replace(config);
    start();
  }
  // Runs ticks until the world has seen `last_tick` of them.
  void run_until_tick(int last_tick) {
    // Counts the world's ticks since the start, so last_tick is absolute: run_until_tick(3) and
    // then run_until_tick(11) runs eight more. A tick already reached runs nothing.
    while (world_.ticks < last_tick) {
      loop_->tick();
    }
  }

  std::shared_ptr<SettingsStore> store_ = SettingsStore::create(active_config());
  FakePresenceWorld world_;
  // Declared last so that it is destroyed first, while the world its environment came from still
  // exists.
  std::unique_ptr<PresenceLoop> loop_;
};

// The loop starts as if it had last pressed an hour ago, so a 5 s interval has already run out at
// tick 1.
TEST_F(PresenceTick, FirstPressComesAtTheFirstTickAfterTheSleep) {
  start();
  EXPECT_EQ(world_.ticks, 0);
  loop_->tick();
  EXPECT_EQ(world_.ticks, 1) << "each tick begins with its sleep";
  EXPECT_EQ(world_.events, (std::vector<PostedEvent>{{1, "click F15"}}));
  EXPECT_EQ(world_.construction_attempts, 1);
  EXPECT_EQ(world_.trust_queries, 1);
}

struct IntervalCase {
  std::uint64_t interval_secs;
  // The expected spacing in ticks, after settings below 5 have been raised to 5.
  int effective;
};

class EffectiveInterval : public PresenceTick, public testing::WithParamInterface<IntervalCase> {};

TEST_P(EffectiveInterval, PressesFollowAtTheLargerOfTheSettingAndFiveSeconds) {
  Config config = active_config();
  config.interval_secs = GetParam().interval_secs;
  start_with(config);
  const int e = GetParam().effective;
  // Ends just before a fourth press: for 5 s the run stops at tick 15, after presses at 1, 6 and
  // 11, and the next would come at 16.
  run_until_tick(3 * e);
  EXPECT_EQ(world_.click_ticks(), (Ticks{1, 1 + e, 1 + 2 * e}));
  EXPECT_EQ(world_.construction_attempts, 1) << "the synthesizer is made once and kept";
}

INSTANTIATE_TEST_SUITE_P(Intervals, EffectiveInterval,
                         testing::Values(IntervalCase{0, 5}, IntervalCase{1, 5}, IntervalCase{5, 5},
                                         IntervalCase{6, 6}, IntervalCase{240, 240}));

// At tick k the loop counts 3600 + k seconds since its assumed last press, which reaches 7200 at k
// = 3600. From there the full interval applies, giving 10800.
TEST_F(PresenceTick, IntervalLongerThanAnHourDelaysTheFirstPressByTheExcess) {
  Config config = active_config();
  config.interval_secs = 7200;
  start_with(config);
  run_until_tick(10801);
  EXPECT_EQ(world_.click_ticks(), (Ticks{3600, 10800}));
}

TEST_F(PresenceTick, TheTrustQueryIsMadeOnlyWhenAPressIsOtherwiseDue) {
  Config off = active_config();
  off.enabled = false;
  start_with(off);
  run_until_tick(20);
  EXPECT_EQ(world_.trust_queries, 0) << "switch off";

  Config outside = active_config();
  outside.days[0] = DaySchedule{true, 13, 0, 14, 0};  // Monday; the clock reads 12:00
  store_->replace(outside);
  run_until_tick(40);
  EXPECT_EQ(world_.trust_queries, 0) << "outside the window";
  EXPECT_TRUE(world_.events.empty());
  EXPECT_EQ(world_.construction_attempts, 0);

  Config every_ten = active_config();
  every_ten.interval_secs = 10;
  store_->replace(every_ten);
  run_until_tick(65);
  // Nothing was pressed in the first 40 ticks, so the press has been overdue since the start and
  // comes at the first tick with the new settings. The next two follow at 10 s.
  EXPECT_EQ(world_.click_ticks(), (Ticks{41, 51, 61}));
  EXPECT_EQ(world_.trust_queries, 3) << "between presses";
}

TEST_F(PresenceTick, WithdrawnTrustStopsPressesUntilItIsGrantedAgain) {
  start();
  run_until_tick(1);
  world_.trusted = false;
  run_until_tick(12);
  EXPECT_EQ(world_.click_ticks(), (Ticks{1}));
  // One query at the first press, then one at each of ticks 6 to 12. A refusal leaves the last
  // press time alone, so the press stays due and goes out at tick 13, as soon as trust returns.
  EXPECT_EQ(world_.trust_queries, 1 + 7) << "asked again on every due tick from tick 6 on";
  world_.trusted = true;
  run_until_tick(18);
  EXPECT_EQ(world_.click_ticks(), (Ticks{1, 13, 18}));
  EXPECT_EQ(world_.construction_attempts, 1) << "the synthesizer outlives the withdrawal";
}

TEST_F(PresenceTick, FailedSynthesizerConstructionIsRetriedOnTheNextDueTick) {
  world_.failing_constructions = 2;
  start();
  run_until_tick(2);
  EXPECT_TRUE(world_.events.empty());
  EXPECT_EQ(world_.construction_attempts, 2);
  run_until_tick(8);
  // Attempts at ticks 1 and 2 fail and the one at tick 3 succeeds, so the interval runs from 3 to
  // 8.
  EXPECT_EQ(world_.click_ticks(), (Ticks{3, 8})) << "a failed attempt does not start the interval";
  EXPECT_EQ(world_.construction_attempts, 3);
}

TEST_F(PresenceTick, TimeAsleepDoesNotCountTowardsTheInterval) {
  Config config = active_config();
  config.interval_secs = 300;
  start_with(config);
  run_until_tick(100);
  world_.suspend(2h);
  run_until_tick(302);
  // The second press comes 300 ticks after the first. Had the two hours counted, it would have
  // come right after the suspension.
  EXPECT_EQ(world_.click_ticks(), (Ticks{1, 301}));
}

TEST_F(PresenceTick, ElapsedTimeCountsInWholeSeconds) {
  // Elapsed time is cut down to whole seconds, not rounded: 4.995 s counts as 4 and is too early,
  // 5.994 s counts as 5 and is enough.
  world_.monotonic_step = 999ms;
  start();
  run_until_tick(7);
  // Tick 6 is 4.995 s after the first press, tick 7 5.994 s.
  EXPECT_EQ(world_.click_ticks(), (Ticks{1, 7}));
}

TEST_F(PresenceTick, ModifiersGoDownInOrderAndComeUpInReverseSkippingUnknownNames) {
  Config config = active_config();
  config.key = KeySpec{"F15", {"Control", "Hyper", "Shift"}};
  start_with(config);
  loop_->tick();
  EXPECT_EQ(world_.events, (std::vector<PostedEvent>{{1, "down Control"},
                                                     {1, "down Shift"},
                                                     {1, "click F15"},
                                                     {1, "up Shift"},
                                                     {1, "up Control"}}));
}

// No click is posted for a main key without a known name, yet the attempt counts as a press: the
// next comes at tick 6, not at tick 2.
TEST_F(PresenceTick, UnknownMainKeyStillPostsTheModifiersAndRestartsTheInterval) {
  Config config = active_config();
  config.key = KeySpec{"Home", {"Shift"}};
  start_with(config);
  run_until_tick(7);
  EXPECT_EQ(world_.events,
            (std::vector<PostedEvent>{
                {1, "down Shift"}, {1, "up Shift"}, {6, "down Shift"}, {6, "up Shift"}}));
}

TEST_F(PresenceTick, ASequenceWithoutAnyKnownNameStillRestartsTheInterval) {
  Config config = active_config();
  config.key = KeySpec{"Home", {"Hyper"}};
  start_with(config);
  run_until_tick(11);
  EXPECT_TRUE(world_.events.empty());
  // With no events to look at, the queries show when a press was due. Without the restart there
  // would be one at each of the 11 ticks.
  EXPECT_EQ(world_.trust_queries, 3) << "due at ticks 1, 6 and 11 only";
}

TEST_F(PresenceTick, AChangedKeyIsUsedFromTheNextPressWithoutLosingOrDoublingOne) {
  start();
  run_until_tick(3);
  // Replaced in the middle of an interval, which keeps running from tick 1, so the new key is
  // first used at tick 6.
  store_->replace([] {
    Config config = active_config();
    config.key = KeySpec{"K", {"Shift"}};
    return config;
  }());
  run_until_tick(11);
  EXPECT_EQ(world_.events, (std::vector<PostedEvent>{{1, "click F15"},
                                                     {6, "down Shift"},
                                                     {6, "click k"},
                                                     {6, "up Shift"},
                                                     {11, "down Shift"},
                                                     {11, "click k"},
                                                     {11, "up Shift"}}));
}

TEST_F(PresenceTick, SwitchedOnAgainAfterMoreThanTheIntervalPressesAtTheNextTick) {
  start();
  run_until_tick(1);
  Config off = active_config();
  off.enabled = false;
  store_->replace(off);
  run_until_tick(20);
  store_->replace(active_config());
  run_until_tick(21);
  // Time spent switched off counts towards the interval: 20 s have passed since tick 1, well over
  // 5.
  EXPECT_EQ(world_.click_ticks(), (Ticks{1, 21}));
}

TEST_F(PresenceTick, APressWaitsForTheWindowToOpen) {
  Config config = active_config();
  config.days[0] = DaySchedule{true, 9, 0, 17, 0};
  world_.wall_since_monday = 8h + 59min + 30s;
  start_with(config);
  // The press is overdue from the first tick and only the window holds it back. The opening minute
  // itself belongs to the window.
  run_until_tick(30);  // 08:59:31 ... 09:00:00
  EXPECT_EQ(world_.click_ticks(), (Ticks{30}));
  EXPECT_EQ(world_.trust_queries, 1);
}

TEST_F(PresenceTick, NoPressWhenTheLocalTimeCannotBeResolved) {
  world_.local_time_resolves = false;
  start();
  run_until_tick(10);
  EXPECT_TRUE(world_.events.empty());
  // An unknown local time is treated like one outside the window, so the loop stops before it asks
  // for trust.
  EXPECT_EQ(world_.trust_queries, 0);
}

struct WeekdayCase {
  // The wall time at the first tick, counted from Monday 00:00; a full week wraps round to Monday.
  std::chrono::seconds wall_since_monday;
  bool presses;
};

class TodaysEntry : public PresenceTick, public testing::WithParamInterface<WeekdayCase> {};

// Monday 22:00 to 06:00 switched on, Tuesday switched off: every day's own entry decides.
TEST_P(TodaysEntry, DecidesTheWindow) {
  Config config = active_config();
  // A window past midnight is applied within its own day: Monday 00:00 to 06:00 and 22:00 to
  // 24:00, with 06:00 itself outside. It does not run on into Tuesday morning, where Tuesday's
  // entry applies.
  config.days[0] = DaySchedule{true, 22, 0, 6, 0};
  config.days[1] = DaySchedule{false, 22, 0, 6, 0};
  // The first tick comes one second after the start.
  world_.wall_since_monday = GetParam().wall_since_monday - 1s;
  start_with(config);
  run_until_tick(1);
  EXPECT_EQ(world_.click_ticks(), GetParam().presses ? Ticks{1} : Ticks{});
}

INSTANTIATE_TEST_SUITE_P(MondayNightWindow, TodaysEntry,
                         testing::Values(WeekdayCase{24h * 7, true},  // the next Monday 00:00
                                         WeekdayCase{5h + 59min, true},
                                         WeekdayCase{6h + 0min, false},
                                         WeekdayCase{21h + 59min, false},
                                         WeekdayCase{22h + 0min, true},
                                         WeekdayCase{23h + 59min, true},
                                         WeekdayCase{24h + 30min, false},  // Tuesday 00:30
                                         WeekdayCase{24h * 6 + 12h, true}  // Sunday: all day
                                         ));

struct StartCase {
  std::chrono::nanoseconds monotonic_start;
  std::uint64_t interval_secs;
  int first_press_tick;
};

class LastPressStart : public PresenceTick, public testing::WithParamInterface<StartCase> {};

TEST_P(LastPressStart, IsAnHourBeforeTheStartWhenTheClockReachesThatFar) {
  world_.monotonic = GetParam().monotonic_start;
  Config config = active_config();
  config.interval_secs = GetParam().interval_secs;
  start_with(config);
  run_until_tick(GetParam().first_press_tick);
  // Stopping at the expected tick catches both errors: an early press adds an entry, a late one
  // leaves the list empty.
  EXPECT_EQ(world_.click_ticks(), (Ticks{GetParam().first_press_tick}));
}

// With the hour credited, tick 1 stands at 3601 s, enough for an interval of 3601 but one short of
// 3602. Near the smallest clock value, subtracting an hour would overflow, so the interval runs
// from the start itself and 5 s means tick 5.
INSTANTIATE_TEST_SUITE_P(ClockStarts, LastPressStart,
                         testing::Values(
                             // The start is backdated by an hour, also when the clock (which
                             // counts from boot) reads less than that: a program started at login
                             // presses at its first tick.
                             StartCase{0s, 5, 1}, StartCase{100s, 5, 1}, StartCase{3599s, 240, 1},
                             StartCase{3600s, 5, 1}, StartCase{3600s, 3600, 1},
                             StartCase{10000s, 3601, 1}, StartCase{10000s, 3602, 2},
                             // Only an instant the clock cannot hold is not backdated.
                             StartCase{std::chrono::nanoseconds::min() + 10s, 5, 5},
                             StartCase{std::chrono::nanoseconds::min() + 10s, 240, 240}));

}  // namespace
}  // namespace nodvane
