/*
 * Picks the earliest-started copy ahead of this one in a single pass.
 */
#include "core/shell/running_copies.hpp"

namespace nodvane {
namespace {

bool started_before(const RunningCopy& a, const RunningCopy& b) {
  // Times 10 and 12 put the first copy ahead whatever the ids; equal times, or one missing, leave
  // it to the process id.
  if (a.launched_at && b.launched_at && *a.launched_at != *b.launched_at) {
    return *a.launched_at < *b.launched_at;
  }
  return a.process_id < b.process_id;
}

}  // namespace

std::optional<RunningCopy> copy_to_give_way_to(const RunningCopy& self,
                                               const std::vector<RunningCopy>& others) {
  std::optional<RunningCopy> earliest;
  for (const RunningCopy& other : others) {
    if (other.process_id == self.process_id || !started_before(other, self)) {
      continue;
    }
    if (!earliest || started_before(other, *earliest)) {
      earliest = other;
    }
  }
  return earliest;
}

}  // namespace nodvane
