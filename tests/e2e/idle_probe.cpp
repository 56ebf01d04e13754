// Reads the session's idle source the way the presence loop does, on a thread of its own beside
// the main thread's loop, for the end-to-end tests of the idle sources on each desktop:
//
//   idle_probe [--route=NAME]
//
// decides the session's source and prints "source KIND" (x11, mutter, ext-idle-notifier,
// kde-idle or none), then answers each line of its standard input with one line:
//
//   observe   the source's observation now: "idle-time MS", "notifier IDLED RESUMED" (each 0 or
//             1) or "no-answer"
//   allowed   the input route's answer before a press, as the presence loop asks it: "allowed
//             yes" or "allowed no" (a route that lost its compositor connects afresh at the
//             question after the one that noticed)
//   press     presses F15 through the session's input route (or the one --route names), waits the
//             source's settle time and prints "pressed " and the observation of that press; or
//             "press-failed WHY"
//   quit      ends the probe (a test's later children may hold its input open)
//
// The press's time is read just before its first key event is posted, as the presence loop reads
// it: a desktop may count the press as activity before the whole click has been sent.
// Each observation waits at most half a second for the desktop, the bound the loop gives.
// Ends at the end of its input, or at "quit", with status 0.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/ports/main_loop.hpp"
#include "core/ports/platform.hpp"
#include "platform/linux/idle_sources.hpp"

namespace {

using nodvane::IdleObservation;
namespace platform = nodvane::platform;

constexpr std::chrono::milliseconds kReadBound{500};

std::string describe(const IdleObservation& observation) {
  switch (observation.kind) {
    case IdleObservation::Kind::idle_time:
      return "idle-time " + std::to_string(observation.idle_time.count());
    case IdleObservation::Kind::notifier:
      return std::string("notifier ") + (observation.idled_before_press ? "1" : "0") + " " +
             (observation.resumed_after_press ? "1" : "0");
    case IdleObservation::Kind::no_answer:
      break;
  }
  return "no-answer";
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);  // the test reads each answer as it comes
}

// A synthesizer for each press, gone again before the next command: a test may take the X server
// away between presses, and only the idle source is meant to live through that.
std::string press(nodvane::IdleSource& source) {
  // As the presence loop asks before each press: a route may reconnect here.
  if (!platform::prepare_input_for_press()) {
    return "press-failed the route does not allow keys now";
  }
  auto synthesizer = platform::create_key_synthesizer();
  if (!synthesizer) {
    return "press-failed " + synthesizer.error().message;
  }
  const std::chrono::nanoseconds pressed_at = platform::monotonic_now();
  const nodvane::Status clicked =
      synthesizer.value()->click(nodvane::SynthKey::named(nodvane::NamedKey::F15));
  synthesizer.value().reset();
  if (!clicked) {
    return "press-failed " + clicked.error().message;
  }
  std::this_thread::sleep_for(source.settle_time());
  return "pressed " + describe(source.observe(pressed_at, kReadBound));
}

// The presence loop's side: the idle source is made and read on this thread, as it is there.
void serve_commands() {
  platform::IdleSourceKind kind = platform::IdleSourceKind::none;
  const std::unique_ptr<nodvane::IdleSource> source = platform::create_session_idle_source(kind);
  say("source " + std::string(platform::idle_source_kind_name(kind)));
  for (std::string line; std::getline(std::cin, line) && line != "quit";) {
    if (!source) {
      say("no-answer");
    } else if (line == "observe") {
      say(describe(source->observe(platform::monotonic_now(), kReadBound)));
    } else if (line == "allowed") {
      say(platform::prepare_input_for_press() ? "allowed yes" : "allowed no");
    } else if (line == "press") {
      say(press(*source));
    } else {
      say("unknown-command");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_for_threads();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--route=") ||
        !platform::force_input_route(arg.substr(std::string_view("--route=").size()))) {
      std::fprintf(stderr, "usage: idle_probe [--route=NAME]\n");
      return 2;
    }
  }
  // The main thread runs the loop that the portal route's D-Bus work needs, as the program's does.
  std::thread commands([] {
    serve_commands();
    platform::quit_main_loop();
  });
  platform::run_main_loop();
  commands.join();
  return 0;
}
