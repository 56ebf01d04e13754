/*
 * Keeps unanswered beats in a queue and judges the page by the oldest. Ticks and probes append to
 * it, answers pop from its front, and an unseen window or a fresh page empties it.
 */
#include "core/shell/page_heartbeat.hpp"

namespace nodvane {

HeartbeatAction PageHeartbeat::tick(std::chrono::nanoseconds now, bool visible) {
  if (!visible) {
    unanswered_.clear();
    return {};
  }
  ++ticks_;
  if (!unanswered_.empty()) {
    const Beat& oldest = unanswered_.front();
    const std::uint64_t ticks_needed = static_cast<std::uint64_t>(kHungAfter / kInterval);
    // With a beat sent at 0 s on tick 1, the tick at 30 s is number 4: 30 s and 3 ticks have
    // passed, so the page is replaced.
    if (now - oldest.sent >= kHungAfter && ticks_ - oldest.tick >= ticks_needed) {
      unanswered_.clear();
      return {HeartbeatStep::replace_page, 0};
    }
  }
  return {HeartbeatStep::send, send(now)};
}

std::uint64_t PageHeartbeat::probe(std::chrono::nanoseconds now) {
  return send(now);
}

std::uint64_t PageHeartbeat::send(std::chrono::nanoseconds now) {
  const std::uint64_t number = next_beat_++;
  unanswered_.push_back({number, now, ticks_});
  return number;
}

void PageHeartbeat::answered(std::uint64_t beat) {
  while (!unanswered_.empty() && unanswered_.front().number <= beat) {
    unanswered_.pop_front();
  }
}

void PageHeartbeat::page_started() {
  unanswered_.clear();
}

bool PageHeartbeat::unresponsive(std::chrono::nanoseconds now) const {
  return !unanswered_.empty() && now - unanswered_.front().sent >= kSlowAnswer;
}

}  // namespace nodvane
