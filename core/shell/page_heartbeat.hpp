#pragma once

// Whether the window's page still answers, where the web view cannot say (WKWebView has no
// public sign of a hung page). The host asks the page a trivial question, a beat, every kInterval
// while the window can be seen, and notes each answer. A beat still unanswered kHungAfter after
// it was sent means the page has hung: the host then drops the view and makes a new one (a new
// view gets a new web content process), and counts the end through PageRecovery like a crash.
//
// The host's own thread must have been free to take the answer: a beat also waits for
// kHungAfter / kInterval ticks of the host's timer, which does not fire while the main thread is
// held (a menu held open, the Mac asleep), so such a wait is never taken for a hung page. While
// the window cannot be seen nothing is asked and nothing is judged; unanswered beats are then
// forgotten, and so are those of a page that was loaded anew or replaced.
//
// Portable: the host passes its monotonic clock's times, so the rule is tested with chosen times.

#include <chrono>
#include <cstdint>
#include <deque>

namespace nodvane {

enum class HeartbeatStep {
  wait,          // nothing to do at this tick
  send,          // ask the page, and report the answer with the beat's number
  replace_page,  // the page has hung
};

struct HeartbeatAction {
  HeartbeatStep step = HeartbeatStep::wait;
  std::uint64_t beat = 0;  // for send
};

class PageHeartbeat {
 public:
  static constexpr std::chrono::nanoseconds kInterval = std::chrono::seconds(10);
  static constexpr std::chrono::nanoseconds kHungAfter = std::chrono::seconds(30);
  // A beat unanswered this long makes the page count as unresponsive for View › Reload, which
  // then replaces the view at once instead of asking the stuck page to load again.
  static constexpr std::chrono::nanoseconds kSlowAnswer = std::chrono::seconds(2);

  // The host's timer fired, every kInterval. `visible`: the page can be seen in the window.
  HeartbeatAction tick(std::chrono::nanoseconds now, bool visible);

  // A beat sent outside the timer (View › Reload's probe), at `now`; its number.
  std::uint64_t probe(std::chrono::nanoseconds now);

  // The page answered `beat` (any answer, an error included: the page's process took the
  // question). It answered every earlier one too, as the page takes them in order.
  void answered(std::uint64_t beat);

  // A page is loaded anew or a new view stands in the window: earlier beats are forgotten.
  void page_started();

  // A beat has gone unanswered for kSlowAnswer or longer.
  bool unresponsive(std::chrono::nanoseconds now) const;

 private:
  struct Beat {
    std::uint64_t number;
    std::chrono::nanoseconds sent;
    std::uint64_t tick;  // the timer's count when it was sent
  };

  std::uint64_t send(std::chrono::nanoseconds now);

  // Oldest first. Numbers only grow, so a late answer to a beat of an earlier page clears none of
  // the current page's.
  std::deque<Beat> unanswered_;
  std::uint64_t next_beat_ = 1;
  std::uint64_t ticks_ = 0;  // the timer's visible ticks so far
};

}  // namespace nodvane
