#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <utility>

#include "platform/linux/idle_notifier_log.hpp"

namespace nodvane::platform {
namespace {

using std::chrono::milliseconds;
using Word = std::pair<IdleEvent, int>;  // the word and its arrival, in ms from the press

constexpr IdleEvent idled = IdleEvent::idled;
constexpr IdleEvent resumed = IdleEvent::resumed;
constexpr std::chrono::seconds kPressedAt{1000};

struct NotifierCase {
  const char* story;
  std::initializer_list<Word> words;
  bool idled_before_press;
  bool resumed_after_press;
};

IdleObservation observe_press(std::initializer_list<Word> words) {
  IdleNotifierLog log;
  for (const auto& [event, at_ms] : words) {
    log.record(event, kPressedAt + milliseconds(at_ms));
  }
  return log.observe(kPressedAt);
}

// A press is counted when the seat had gone idle before it and came back within two seconds
// after it; the words of a person's own activity around it must not be taken for the press.
TEST(IdleNotifierLog, PlacesThePressAmongTheWords) {
  const NotifierCase cases[] = {
      {"away, the press counted", {{idled, -4000}, {resumed, 15}, {idled, 1015}}, true, true},
      // The press is stamped before its first event, so nothing of it can arrive earlier.
      {"the person back a moment before the press",
       {{idled, -4000}, {resumed, -20}, {idled, 980}},
       false,
       false},
      {"away, the press not counted", {{idled, -4000}}, true, false},
      {"away, someone came back after the settle time",
       {{idled, -4000}, {resumed, 2500}},
       true,
       false},
      {"away, the answer at the last moment of the settle time",
       {{idled, -4000}, {resumed, 2000}},
       true,
       true},
      {"the seat went idle at the very moment of the press",
       {{idled, 0}, {resumed, 10}},
       true,
       true},
      {"the person active up to the press", {{idled, -6000}, {resumed, -3000}}, false, false},
      {"the person active, the seat idle only after the press",
       {{resumed, -5000}, {idled, 500}, {resumed, 900}},
       false,
       false},
      {"an earlier press counted, this one not",
       {{idled, -9000}, {resumed, -5000}, {idled, -4000}},
       true,
       false},
      {"nothing heard yet (a new notification starts out active)", {}, false, false},
  };
  for (const NotifierCase& c : cases) {
    const IdleObservation observation = observe_press(c.words);
    EXPECT_EQ(observation.kind, IdleObservation::Kind::notifier) << c.story;
    EXPECT_EQ(observation.idled_before_press, c.idled_before_press) << c.story;
    EXPECT_EQ(observation.resumed_after_press, c.resumed_after_press) << c.story;
  }
}

struct QuietCase {
  const char* story;
  bool started;
  std::initializer_list<Word> words;  // arrival in ms from the start of listening
  int now_ms;                         // from the start of listening
  InputQuiet::Kind kind;
  int since_input_ms;
};

// The time since the last input, from the last word: "idled" at t means no input since t minus
// the timeout; "resumed" means input now; no word yet means input within every timeout so far,
// once a timeout (and the compositor's lateness) has passed.
TEST(IdleNotifierLog, TellsTheTimeSinceTheLastInput) {
  using Kind = InputQuiet::Kind;
  const QuietCase cases[] = {
      {"not listening", false, {}, 5000, Kind::no_answer, 0},
      {"just started, nothing heard", true, {}, 400, Kind::not_yet, 0},
      {"started within the timeout and lateness", true, {}, 1499, Kind::not_yet, 0},
      {"the timeout passed without idling: the person is active", true, {}, 1500, Kind::known, 0},
      {"idled a minute ago", true, {{idled, 1000}}, 61000, Kind::known, 61000},
      {"idled just now", true, {{idled, 1000}}, 1000, Kind::known, 1000},
      {"back at the keyboard", true, {{idled, 1000}, {resumed, 30000}}, 30500, Kind::known, 0},
      {"idle again after a press",
       true,
       {{idled, 1000}, {resumed, 240000}, {idled, 241000}},
       480000,
       Kind::known,
       240000},
  };
  const std::chrono::seconds start{500};
  for (const QuietCase& c : cases) {
    IdleNotifierLog log;
    if (c.started) {
      log.start(start);
    }
    for (const auto& [event, at_ms] : c.words) {
      log.record(event, start + milliseconds(at_ms));
    }
    const InputQuiet quiet = log.quiet_at(start + milliseconds(c.now_ms));
    EXPECT_EQ(quiet.kind, c.kind) << c.story;
    EXPECT_EQ(quiet.since_input, milliseconds(c.since_input_ms)) << c.story;
  }
}

// Words come for as long as the program runs, while presses are judged seconds after they are
// made: a log that is never read stays small and still knows the seat's state.
TEST(IdleNotifierLog, ForgetsOldWordsButKeepsTheState) {
  IdleNotifierLog log;
  const std::chrono::seconds start{100};
  for (int second = 0; second < 24 * 3600; second += 2) {
    log.record(resumed, start + std::chrono::seconds(second));
    log.record(idled, start + std::chrono::seconds(second + 1));
  }
  EXPECT_LT(log.size(), 200u);
  const auto last_idled = start + std::chrono::seconds(24 * 3600 - 1);
  // Long after the last word, the seat is still idle, and a press then is judged from that.
  const auto pressed_at = last_idled + std::chrono::seconds(40);
  log.record(resumed, pressed_at + milliseconds(30));
  const IdleObservation observation = log.observe(pressed_at);
  EXPECT_TRUE(observation.idled_before_press);
  EXPECT_TRUE(observation.resumed_after_press);
}

}  // namespace
}  // namespace nodvane::platform
