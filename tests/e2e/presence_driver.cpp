// Runs the real presence loop (real clocks, XTest synthesizer) against the X display in DISPLAY
// for the end-to-end test of key presses:
//
//   presence_driver FIRST_SECONDS SECOND_SECONDS
//
// switched on, every 5 seconds, all day on every day: F15 for FIRST_SECONDS, then Shift+k (set
// through the store, as a command would) for SECOND_SECONDS; then a normal exit.
//
//   presence_driver destroy
//
// makes a synthesizer, clicks F15, destroys the synthesizer, prints "destroyed" and waits for the
// end of its input before it exits.
//
//   presence_driver click NAME
//
// parses the key name as the settings give it and clicks that key once with a new synthesizer.
//
//   presence_driver trust
//
// prints the platform's answer to whether synthetic input is allowed: "yes" or "no".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/presence/key_names.hpp"
#include "core/presence/presence_loop.hpp"

namespace {

nodvane::Config every_five_seconds(nodvane::KeySpec key) {
  nodvane::Config config;
  config.enabled = true;
  config.interval_secs = 5;
  config.key = std::move(key);
  for (nodvane::DaySchedule& day : config.days) {
    day = nodvane::DaySchedule{true, 0, 0, 0, 0};
  }
  return config;
}

int click_and_destroy() {
  auto synthesizer = nodvane::platform::create_key_synthesizer();
  if (!synthesizer) {
    std::fprintf(stderr, "no synthesizer: %s\n", synthesizer.error().message.c_str());
    return 1;
  }
  if (!synthesizer.value()->click(nodvane::SynthKey::named(nodvane::NamedKey::F15))) {
    return 1;
  }
  synthesizer.value().reset();
  std::printf("destroyed\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}

int click_named(std::string_view name) {
  const std::optional<nodvane::SynthKey> key = nodvane::parse_key_name(name);
  if (!key) {
    std::fprintf(stderr, "no key is named %s\n", std::string(name).c_str());
    return 2;
  }
  auto synthesizer = nodvane::platform::create_key_synthesizer();
  if (!synthesizer) {
    std::fprintf(stderr, "no synthesizer: %s\n", synthesizer.error().message.c_str());
    return 1;
  }
  if (const nodvane::Status clicked = synthesizer.value()->click(*key); !clicked) {
    std::fprintf(stderr, "click failed: %s\n", clicked.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "destroy") {
    return click_and_destroy();
  }
  if (argc == 3 && std::string_view(argv[1]) == "click") {
    return click_named(argv[2]);
  }
  if (argc == 2 && std::string_view(argv[1]) == "trust") {
    std::printf("%s\n", nodvane::platform::input_trusted() ? "yes" : "no");
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: presence_driver FIRST_SECONDS SECOND_SECONDS\n");
    return 2;
  }
  const auto first = std::chrono::seconds(std::atoi(argv[1]));
  const auto second = std::chrono::seconds(std::atoi(argv[2]));
  auto store = nodvane::SettingsStore::create(every_five_seconds({"F15", {}}));
  const nodvane::Status started = nodvane::start_presence_thread(
      store, nodvane::PresenceEnvironment::system([] { return true; }, nullptr));
  if (!started) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", started.error().message.c_str());
    return 1;
  }
  std::this_thread::sleep_for(first);
  store->replace(every_five_seconds({"K", {"Shift"}}));
  std::this_thread::sleep_for(second);
  return 0;
}
