#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ports/platform.hpp"
#include "core/ports/key_synthesizer.hpp"
#include "core/settings/settings_store.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// Everything the loop takes from the outside world, injectable so that the tick rules can be
// tested against a fake clock and a recording synthesizer.
struct PresenceEnvironment {
  std::function<std::chrono::nanoseconds()> monotonic_now;
  std::function<std::optional<platform::LocalTime>()> local_now;
  std::function<void()> sleep_one_second;
  std::function<bool()> trusted;
  std::function<Result<std::unique_ptr<KeySynthesizer>>()> create_synthesizer;

  // The real clocks, sleep and synthesizer; `trusted` answers whether a press may be posted.
  static PresenceEnvironment system(std::function<bool()> trusted);
};

// Presses are never closer together than this, whatever the settings say.
inline constexpr std::uint64_t kShortestIntervalSecs = 5;

// What one tick takes from the settings, copied in a single hold of the store's lock.
struct PresenceReading {
  bool enabled = false;
  std::uint64_t interval_secs = kShortestIntervalSecs;  // already raised to the floor
  std::string key;
  std::vector<std::string> modifiers;
  bool inside_window = false;  // today's window holds the current minute

  bool operator==(const PresenceReading&) const = default;
};

// Copies the values the loop needs and judges today's window, all under one hold of the lock
// (the local-time lookup included, so the window is judged against the record it belongs to).
// None when the local time cannot be resolved.
std::optional<PresenceReading> take_reading(
    const SettingsStore& store,
    const std::function<std::optional<platform::LocalTime>()>& local_now);

// The once-a-second loop that presses the configured key while the switch is on, today's window
// holds the current minute, the interval has passed and the system allows synthetic input.
// Owned and used by one thread; only the store is shared.
class PresenceLoop {
 public:
  // The start instant is taken here: construct the loop on the thread that runs it.
  PresenceLoop(std::shared_ptr<SettingsStore> store, PresenceEnvironment environment);

  // One tick: sleep one second, read the settings, press when a press is due.
  void tick();

  // Ticks for ever.
  [[noreturn]] void run();

 private:
  bool interval_elapsed(const PresenceReading& reading) const;
  bool ensure_synthesizer();
  void press_sequence(const PresenceReading& reading);

  std::shared_ptr<SettingsStore> store_;
  PresenceEnvironment environment_;
  std::chrono::nanoseconds last_press_;
  std::unique_ptr<KeySynthesizer> synthesizer_;
};

// Starts the presence loop on a detached thread (2 MiB stack, no name) that runs until the
// process ends. The error carries the system's reason when no thread could be created.
Status start_presence_thread(std::shared_ptr<SettingsStore> store, PresenceEnvironment environment);

}  // namespace nodvane
