#pragma once

// One copy of the app per session on macOS: a start that finds an earlier copy running brings that
// copy's window to the front and leaves. Two copies can start together (a login item and the
// windows macOS reopens at login), and each then sees the other; both must agree which one
// stays, or both would leave. The earlier start stays: by launch time where the system knows
// both (it knows it only of starts through LaunchServices), else by the lower process id.
//
// Portable, so that the rule is tested here; the macOS shell lists the copies.

#include <optional>
#include <vector>

namespace nodvane {

struct RunningCopy {
  long process_id = 0;
  // Seconds on one clock (any origin); none when the system does not know.
  std::optional<double> launched_at;

  friend bool operator==(const RunningCopy&, const RunningCopy&) = default;
};

// The earliest of `others` that started before `self`, to give way to; none when `self` is the
// earliest. Entries with `self`'s process id are `self` and are skipped.
std::optional<RunningCopy> copy_to_give_way_to(const RunningCopy& self,
                                               const std::vector<RunningCopy>& others);

}  // namespace nodvane
