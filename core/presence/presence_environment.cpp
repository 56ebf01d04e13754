#include <thread>
#include <utility>

#include "core/presence/presence_loop.hpp"

namespace nodvane {

PresenceEnvironment PresenceEnvironment::system(std::function<bool()> trusted) {
  PresenceEnvironment environment;
  environment.monotonic_now = platform::monotonic_now;
  environment.local_now = platform::local_now;
  // The standard library resumes the sleep after a signal interrupts it.
  environment.sleep_one_second = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  environment.trusted = std::move(trusted);
  environment.create_synthesizer = platform::create_key_synthesizer;
  return environment;
}

}  // namespace nodvane
