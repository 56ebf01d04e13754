#pragma once

#include <functional>
#include <string>

namespace nodvane {

// The operating system's answer to "may this program post synthetic input?", behind functions
// so that tools and tests can replace it.
struct InputPermission {
  std::function<bool()> granted;        // silent query
  std::function<bool()> request;        // query that lets the system ask the user
  std::function<void()> open_settings;  // opens the system's settings page; never waits
  // Where the grant stands, by the name the page reads: "held", "asking", "refused", "stopped",
  // "ended", "none" or "unknown" (see platform::input_grant_name). Silent, like `granted`.
  std::function<std::string()> grant;

  // The real queries of the operating system this binary was built for.
  static InputPermission system();
  // A fixed answer, for tools and tests: the grant is "held" or "none" to match it; opening the
  // settings does nothing.
  static InputPermission fixed(bool trusted);
};

}  // namespace nodvane
