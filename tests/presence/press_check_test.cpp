// Whether a press counted: the verdict from the session's idle source, the run of presses not
// counted, and the loop that takes the verdict at the first tick the source can tell.

#include "core/presence/press_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/presence/presence_loop.hpp"
#include "core/presence/presence_report.hpp"
#include "tests/presence/fake_presence_world.hpp"

namespace nodvane {
namespace {

using namespace std::chrono_literals;
using testing_support::FakePresenceWorld;

// Sets only the fields of an idle-time answer. The notifier flags keep their defaults, because the
// kind tells judge_press which fields to read.
IdleObservation idle_for(std::chrono::milliseconds idle) {
  IdleObservation observation;
  observation.kind = IdleObservation::Kind::idle_time;
  observation.idle_time = idle;
  return observation;
}

// The notifier's counterpart of idle_for: it carries two facts instead of a duration, whether the
// session was idle before the press and whether it resumed afterwards.
IdleObservation notified(bool idled_before, bool resumed_after) {
  IdleObservation observation;
  observation.kind = IdleObservation::Kind::notifier;
  observation.idled_before_press = idled_before;
  observation.resumed_after_press = resumed_after;
  return observation;
}

struct VerdictCase {
  const char* what;
  IdleObservation observation;
  // Time from the press to the reading of the source. An idle time means little without it: 1400
  // ms of idleness read 1200 ms after the press still passes as counted.
  std::chrono::nanoseconds since_press;
  PressResult result;
};

// For an idle time, the verdict depends on how it compares with the age of the press. Read 1 s
// after the press, 1999 ms is counted and 2000 ms is not, so the bound itself is excluded. A
// notifier can prove something only if the session had idled before the press; without that the
// result is unknown, whether or not a resume was reported.
TEST(JudgePress, ComparesTheIdleSourceWithThePress) {
  const VerdictCase cases[] = {
      {"idle time fell at the press", idle_for(300ms), 1s, PressResult::counted},
      {"idle time just under the bound", idle_for(1999ms), 1s, PressResult::counted},
      {"idle time at the bound", idle_for(2000ms), 1s, PressResult::not_counted},
      {"idle time kept growing", idle_for(86s), 1s, PressResult::not_counted},
      {"read late, idle since the press", idle_for(1400ms), 1200ms, PressResult::counted},
      {"idled, then resumed", notified(true, true), 2s, PressResult::counted},
      {"idled, stayed idle", notified(true, false), 2s, PressResult::not_counted},
      {"never idle before the press", notified(false, true), 2s, PressResult::unknown},
      {"never idle, no resume", notified(false, false), 2s, PressResult::unknown},
      {"no answer", IdleObservation{}, 1s, PressResult::unknown},
  };
  for (const VerdictCase& c : cases) {
    const PressCheck check = judge_press(c.observation, c.since_press);
    EXPECT_EQ(check.result, c.result) << c.what;
    // A counted press needs no reason; every other verdict says why.
    EXPECT_EQ(check.reason.has_value(), c.result != PressResult::counted) << c.what;
  }
}

TEST(PresenceReportBoard, CountsTheRunOfPressesNotCounted) {
  PresenceReportBoard board;
  EXPECT_EQ(board.snapshot(), PresenceReport{});

  const PressCheck not_counted{PressResult::not_counted, "stayed idle"};
  const PressCheck unknown{PressResult::unknown, "no answer"};
  const PressCheck counted{PressResult::counted, std::nullopt};
  // Each step pairs a verdict with the run length expected after it. An unknown verdict leaves the
  // run as it was, at 2 after two misses and at 0 after a counted press, and only a counted press
  // resets it. The steps share one board, so their order matters.
  const std::pair<PressCheck, unsigned> steps[] = {
      {not_counted, 1}, {not_counted, 2}, {unknown, 2},     {not_counted, 3},
      {counted, 0},     {unknown, 0},     {not_counted, 1},
  };
  for (const auto& [check, in_a_row] : steps) {
    board.record_check(check);
    const PresenceReport report = board.snapshot();
    EXPECT_EQ(report.not_counted_in_a_row, in_a_row) << press_result_name(check.result);
    EXPECT_EQ(report.result, check.result);
    EXPECT_EQ(report.reason, check.reason);
  }
}

// Drives a real PresenceLoop against the fake world, one tick per second. The interval of 5 s puts
// presses at ticks 1, 6, 11 and so on, and the tests' expected tick numbers follow from that.
class PressCheckLoop : public testing::Test {
 protected:
  PressCheckLoop() {
    Config config;
    config.enabled = true;
    config.interval_secs = 5;
    for (DaySchedule& day : config.days) {
      // Equal start and end times make the window last all day, so the schedule holds back no
      // press at whatever time the fake world starts.
      day = DaySchedule{true, 0, 0, 0, 0};
    }
    store_ = SettingsStore::create(config);
    world_.synthesizer_accepts = true;
  }
  // Called by each test after it has set up the store and the world, so that the first tick
  // already sees those settings. The idle answer can still be swapped while the loop runs.
  void start() { loop_ = std::make_unique<PresenceLoop>(store_, world_.environment()); }
  void run_until_tick(int last_tick) {
    // Ends only because a tick of the loop raises world_.ticks. The count is absolute, so a later
    // call goes on from where the last one stopped.
    while (world_.ticks < last_tick) {
      loop_->tick();
    }
  }
  // Dereferences world_.report, so a test that sets it to null must not call this.
  PresenceReport report() const { return world_.report->snapshot(); }

  std::shared_ptr<SettingsStore> store_;
  FakePresenceWorld world_;
  std::unique_ptr<PresenceLoop> loop_;
};

TEST_F(PressCheckLoop, ANumberIsReadAtTheTickAfterThePressAboutThatPress) {
  start();
  run_until_tick(1);  // the first press
  // Taken right after the tick that pressed, so it equals the press time that the report and the
  // later idle read must both carry.
  const std::chrono::nanoseconds pressed_at = world_.monotonic;
  EXPECT_TRUE(world_.idle_reads.empty());
  EXPECT_EQ(world_.quiet_reads, std::vector<int>{1}) << "the person is looked at before a press";
  EXPECT_EQ(report().route, "test-route");
  EXPECT_EQ(report().pressed_at, pressed_at);
  EXPECT_EQ(report().result, std::nullopt) << "no verdict before the source is asked";

  world_.idle_answer = [](std::chrono::nanoseconds) { return idle_for(800ms); };
  run_until_tick(2);
  ASSERT_EQ(world_.idle_reads.size(), 1u);
  EXPECT_EQ(world_.idle_reads[0].tick, 2);
  EXPECT_EQ(world_.idle_reads[0].pressed_at, pressed_at);
  EXPECT_EQ(world_.idle_reads[0].bound, kIdleReadBound);
  EXPECT_EQ(report().result, PressResult::counted);

  // Tick 5 is the last one before the second press at tick 6, so a second read by then could only
  // concern the first press again.
  run_until_tick(5);
  EXPECT_EQ(world_.idle_reads.size(), 1u) << "one read per press";
}

TEST_F(PressCheckLoop, ANotifierIsAskedOnceItHasHadTimeToReportTheResume) {
  // The press at tick 1 plus 2 s of settling gives tick 3, one tick later than the read in the
  // test above.
  world_.idle_settle = 2000ms;
  start();
  run_until_tick(3);
  ASSERT_EQ(world_.idle_reads.size(), 1u);
  EXPECT_EQ(world_.idle_reads[0].tick, 3);
}

TEST_F(PressCheckLoop, PressesNotCountedRunUpAndACountedOneEndsTheRun) {
  world_.idle_answer = [](std::chrono::nanoseconds) { return idle_for(90s); };
  start();
  run_until_tick(12);  // presses at ticks 1, 6 and 11, verdicts at 2, 7 and 12
  EXPECT_EQ(report().result, PressResult::not_counted);
  EXPECT_EQ(report().not_counted_in_a_row, 3u);

  world_.idle_answer = [](std::chrono::nanoseconds) { return idle_for(100ms); };
  // The next press falls at tick 16 and its verdict at tick 17. That single counted press clears
  // the run of three and the reason.
  run_until_tick(17);
  EXPECT_EQ(report().result, PressResult::counted);
  EXPECT_EQ(report().not_counted_in_a_row, 0u);
  EXPECT_EQ(report().reason, std::nullopt);
}

struct RenewalCase {
  const char* what;
  std::function<bool(int press)> counted;  // press 0, 1, ... every 5 s from tick 1
  int last_tick;
  std::vector<int> renewal_ticks;
};

// A route that keeps posting keys the session does not count (a keyboard or portal session that
// outlived a compositor restart) is renewed at the second such verdict in a row, and then at most
// once every ten minutes, however long the run goes on.
TEST_F(PressCheckLoop, PressesThatKeepGoingUncountedRenewTheRouteAtMostEveryTenMinutes) {
  // With no press counted, verdicts come at ticks 2 and 7, so the first renewal is at 7 and the
  // next 600 s later, at 607. With presses 0 to 2 counted, presses 3 and 4 at ticks 16 and 21
  // miss, and the second verdict is at 22. Alternating verdicts keep the run at 1 and renew
  // nothing.
  const RenewalCase cases[] = {
      {"never counted", [](int) { return false; }, 610, {7, 607}},
      {"every other one counted", [](int press) { return press % 2 == 1; }, 610, {}},
      {"counted until the fourth", [](int press) { return press < 3; }, 30, {22}},
      {"all counted", [](int) { return true; }, 610, {}},
  };
  for (const RenewalCase& c : cases) {
    // A fresh world restarts the tick count and empties renewal_ticks, but also drops what the
    // fixture's constructor set, hence the repeated synthesizer_accepts.
    world_ = FakePresenceWorld{};
    world_.synthesizer_accepts = true;
    const std::chrono::nanoseconds first_press = world_.monotonic + 1s;
    world_.idle_answer = [&c, first_press](std::chrono::nanoseconds pressed_at) {
      // Turns the press time back into its number: a press at tick 16 is 15 s after the first,
      // which gives press 3.
      const int press = static_cast<int>((pressed_at - first_press) / 5s);
      return idle_for(c.counted(press) ? 100ms : 90s);
    };
    start();
    run_until_tick(c.last_tick);
    EXPECT_EQ(world_.renewal_ticks, c.renewal_ticks) << c.what;
  }
}

// The refused presses at ticks 1 and 6 each add to the run, which therefore stands at 2 by tick 7.
TEST_F(PressCheckLoop, ASequenceThatPostedNothingIsNotCountedWithoutAskingTheSource) {
  world_.synthesizer_accepts = false;
  start();
  run_until_tick(7);
  EXPECT_TRUE(world_.idle_reads.empty());
  EXPECT_EQ(report().result, PressResult::not_counted);
  EXPECT_EQ(report().not_counted_in_a_row, 2u);
  ASSERT_TRUE(report().reason.has_value());
  EXPECT_NE(report().reason->find("recorded"), std::string::npos) << *report().reason;
}

TEST_F(PressCheckLoop, AnUnknownKeyNameIsTheReasonNothingWasPosted) {
  Config config = store_->snapshot();
  config.key = KeySpec{"NoSuchKey", {}};
  // Replaced before start(), so the very first press meets the unknown name.
  store_->replace(config);
  start();
  run_until_tick(2);
  EXPECT_EQ(report().result, PressResult::not_counted);
  ASSERT_TRUE(report().reason.has_value());
  EXPECT_NE(report().reason->find("NoSuchKey"), std::string::npos) << *report().reason;
}

// Unknown carries a reason but does not lengthen the run, so a missing source does not look like a
// route that fails.
TEST_F(PressCheckLoop, ASessionWithoutAnIdleSourceGivesUnknown) {
  world_.has_idle_source = false;
  start();
  run_until_tick(2);
  EXPECT_EQ(report().result, PressResult::unknown);
  EXPECT_EQ(report().not_counted_in_a_row, 0u);
  EXPECT_TRUE(report().reason.has_value());
}

TEST_F(PressCheckLoop, WithoutAReportNothingIsAsked) {
  world_.report = nullptr;
  start();
  run_until_tick(8);
  EXPECT_TRUE(world_.idle_reads.empty());
  // Presses go on at their usual ticks; only the checking stops.
  EXPECT_EQ(world_.click_ticks(), (std::vector<int>{1, 6}));
}

}  // namespace
}  // namespace nodvane
