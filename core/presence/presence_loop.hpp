#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/presence/key_synthesizer.hpp"
#include "core/settings/settings_store.hpp"
#include "core/support/result.hpp"
#include "platform/platform.hpp"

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

// Starts the presence loop on a detached thread (2 MiB stack, no name) that runs until the
// process ends. The error carries the system's reason when no thread could be created.
Status start_presence_thread(std::shared_ptr<SettingsStore> store, PresenceEnvironment environment);

}  // namespace nodvane
