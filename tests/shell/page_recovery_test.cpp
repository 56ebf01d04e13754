/*
 * Replays sequences of page stops and manual reloads against the recovery rule and checks the
 * answer to each stop. A case is a list of events, and the parameterised test feeds them in order
 * to one PageRecovery, so an answer depends on the stops before it in the same case. The times are
 * plain numbers passed in, so nothing waits for a real clock. A separate test fixes the wording of
 * the message about repeated stops.
 */
#include "core/shell/page_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nodvane {
namespace {

using std::chrono::milliseconds;
using Step = PageRecoveryStep;

// One event of a case: the page stopped at `at` (milliseconds on the monotonic clock) and the
// rule must answer `expected`; or, with no time, the person chose View › Reload.
struct Event {
  std::optional<long long> at;
  // Read only when `at` holds a time; the default lets reload_chosen() leave it out.
  Step expected = Step::reload;
};
Event stop(long long at_ms, Step expected) {
  return {at_ms, expected};
}
Event reload_chosen() {
  return {std::nullopt};
}

struct Case {
  std::string name;
  std::vector<Event> events;
};

// Times start high as well as near zero: the monotonic clock counts from boot.
const Case kCases[] = {
    {"one stop reloads", {stop(5'000, Step::reload)}},
    {"two quick stops reload both times", {stop(0, Step::reload), stop(10, Step::reload)}},
    {"the third stop within a minute gives up",
     {stop(0, Step::reload), stop(1'000, Step::reload), stop(2'000, Step::show_failure)}},
    {"the third stop just inside the minute gives up",
     {stop(0, Step::reload), stop(30'000, Step::reload), stop(59'999, Step::show_failure)}},
    {"a stop exactly a minute old no longer counts",
     {stop(0, Step::reload), stop(30'000, Step::reload), stop(60'000, Step::reload)}},
    {"the minute slides with the latest stop",
     {stop(1'000'000, Step::reload), stop(1'040'000, Step::reload), stop(1'070'000, Step::reload),
      stop(1'090'000, Step::show_failure)}},
    {"stops spread over hours never give up",
     {stop(0, Step::reload), stop(45'000, Step::reload), stop(90'000, Step::reload),
      stop(135'000, Step::reload), stop(180'000, Step::reload)}},
    {"reload chosen after giving up starts the count afresh",
     {stop(0, Step::reload), stop(1'000, Step::reload), stop(2'000, Step::show_failure),
      reload_chosen(), stop(3'000, Step::reload), stop(4'000, Step::reload),
      stop(5'000, Step::show_failure)}},
    {"reload chosen between stops forgets the earlier ones",
     {stop(0, Step::reload), stop(1'000, Step::reload), reload_chosen(), stop(2'000, Step::reload),
      stop(3'000, Step::reload)}},
    {"a stop after giving up, without reload, still gives up",
     {stop(0, Step::reload), stop(1'000, Step::reload), stop(2'000, Step::show_failure),
      stop(3'000, Step::show_failure)}},
    {"many stops in a minute still give up after a quiet minute and two more",
     {stop(0, Step::reload), stop(100, Step::reload), stop(200, Step::show_failure),
      stop(300, Step::show_failure), stop(400, Step::show_failure), stop(70'000, Step::reload),
      stop(71'000, Step::reload), stop(72'000, Step::show_failure)}},
};

class PageRecoveryCounting : public testing::TestWithParam<Case> {};

TEST_P(PageRecoveryCounting, AnswersEachStopAsTheRuleSays) {
  // One object lives through the whole case because its memory of earlier stops is what is being
  // tested. The body runs anew for each case, so no stop carries over into the next.
  PageRecovery recovery;
  const Case& c = GetParam();
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const Event& event = c.events[i];
    if (!event.at) {
      // Must drop the stops counted so far. With stops at 0 and 1000 and then a reload, the stop
      // at 2000 still answers reload; without the reset it would be the third within the minute.
      recovery.reset();
      continue;
    }
    // An earlier stop counts while it is less than 60000 ms old. After stops at 0 and 30000, a
    // stop at 59999 is the third and gives up, while one at 60000 finds the first exactly a minute
    // old and reloads.
    EXPECT_EQ(recovery.page_stopped(milliseconds(*event.at)), event.expected)
        << c.name << ", event " << i << " at " << *event.at << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PageRecoveryCounting, testing::ValuesIn(kCases));

// Only the name is passed in, so the count and the minute in the text have to agree with the
// limits that the table above checks.
TEST(PageRecoveryText, NamesTheProgramAndTheCount) {
  EXPECT_EQ(page_stopped_text("nodvane"),
            "error while running nodvane: the page stopped 3 times within a minute");
}

}  // namespace
}  // namespace nodvane
