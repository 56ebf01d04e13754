// The macOS page's heartbeat: a beat every tick while the window shows, the page taken for hung
// after 30 s and three ticks without an answer, nothing judged while the window is hidden, and
// Reload's view of an unresponsive page.

#include "core/shell/page_heartbeat.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace nodvane {
namespace {

using std::chrono::milliseconds;
using Step = HeartbeatStep;

// One event of a case, at `at_ms` on the monotonic clock where it takes a time.
struct Event {
  enum class Kind { tick, hidden_tick, answer, probe, page_started, unresponsive } kind;
  long long at_ms = 0;
  Step step = Step::wait;     // tick, hidden_tick: the step expected
  std::uint64_t beat = 0;     // tick (send), probe: the number expected; answer: the number
  bool unresponsive = false;  // unresponsive: the answer expected
};

Event sends(long long at_s, std::uint64_t beat) {
  return {Event::Kind::tick, at_s * 1000, Step::send, beat};
}
Event replaces(long long at_s) {
  return {Event::Kind::tick, at_s * 1000, Step::replace_page};
}
Event hidden(long long at_s) {
  return {Event::Kind::hidden_tick, at_s * 1000, Step::wait};
}
Event answer(std::uint64_t beat) {
  return {Event::Kind::answer, 0, Step::wait, beat};
}
Event probe(long long at_ms, std::uint64_t beat) {
  return {Event::Kind::probe, at_ms, Step::wait, beat};
}
Event started() {
  return {Event::Kind::page_started};
}
Event unresponsive_at(long long at_ms, bool expected) {
  return {Event::Kind::unresponsive, at_ms, Step::wait, 0, expected};
}

struct Case {
  std::string name;
  std::vector<Event> events;
};

// Times start high as well as near zero: the monotonic clock counts from boot.
const Case kCases[] = {
    {"a page that answers is never replaced",
     {sends(0, 1), answer(1), sends(10, 2), answer(2), sends(20, 3), answer(3), sends(30, 4),
      answer(4), sends(40, 5)}},
    {"thirty seconds and three ticks without an answer replace the page",
     {sends(0, 1), sends(10, 2), sends(20, 3), replaces(30)}},
    {"after the replacement the beats start afresh",
     {sends(500, 1), sends(510, 2), sends(520, 3), replaces(530), sends(540, 4), answer(4),
      sends(550, 5)}},
    {"an answer to a later beat answers the earlier ones",
     {sends(0, 1), sends(10, 2), answer(2), sends(20, 3), sends(30, 4), sends(40, 5)}},
    {"a late answer in time keeps the page, and the next unanswered beat is timed from its own "
     "sending",
     {sends(0, 1), sends(10, 2), sends(20, 3), answer(1), sends(30, 4), replaces(40)}},
    {"a timer held back (a menu open, the Mac asleep) is not a hang",
     {sends(0, 1), sends(45, 2), answer(2), sends(55, 3), answer(3), sends(65, 4)}},
    {"a held timer and then no answer still replaces after three ticks",
     {sends(0, 1), sends(45, 2), sends(55, 3), replaces(65)}},
    {"a hidden window asks nothing and forgets what was unanswered",
     {sends(0, 1), hidden(10), hidden(20), sends(30, 2), sends(40, 3), sends(50, 4), replaces(60)}},
    {"a page loaded anew forgets the earlier beats, and their late answers change nothing",
     {sends(0, 1), sends(10, 2), started(), answer(2), sends(20, 3), answer(1), sends(30, 4),
      sends(40, 5), replaces(50)}},
    {"Reload's probe counts like a beat", {probe(0, 1), sends(10, 2), sends(20, 3), replaces(30)}},
    {"unresponsive once a beat has waited two seconds",
     {sends(100, 1), unresponsive_at(101'999, false), unresponsive_at(102'000, true), answer(1),
      unresponsive_at(105'000, false), probe(106'000, 2), unresponsive_at(107'999, false),
      unresponsive_at(108'000, true), started(), unresponsive_at(109'000, false)}},
    {"a hidden window is not unresponsive",
     {sends(0, 1), hidden(10), unresponsive_at(15'000, false)}},
};

class PageHeartbeats : public testing::TestWithParam<Case> {};

TEST_P(PageHeartbeats, FollowTheRule) {
  PageHeartbeat heartbeat;
  const Case& c = GetParam();
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const Event& event = c.events[i];
    SCOPED_TRACE(c.name + ", event " + std::to_string(i));
    switch (event.kind) {
      case Event::Kind::tick:
      case Event::Kind::hidden_tick: {
        const HeartbeatAction action =
            heartbeat.tick(milliseconds(event.at_ms), event.kind == Event::Kind::tick);
        EXPECT_EQ(action.step, event.step);
        if (event.step == Step::send) {
          EXPECT_EQ(action.beat, event.beat);
        }
        break;
      }
      case Event::Kind::answer:
        heartbeat.answered(event.beat);
        break;
      case Event::Kind::probe:
        EXPECT_EQ(heartbeat.probe(milliseconds(event.at_ms)), event.beat);
        break;
      case Event::Kind::page_started:
        heartbeat.page_started();
        break;
      case Event::Kind::unresponsive:
        EXPECT_EQ(heartbeat.unresponsive(milliseconds(event.at_ms)), event.unresponsive);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PageHeartbeats, testing::ValuesIn(kCases));

}  // namespace
}  // namespace nodvane
