/*
 * Wires the presence loop to the running system by filling each slot of its environment with a
 * platform function or a caller's object. None of those functions is called here, so clocks are
 * read and sources made only when the loop asks.
 */
#include <thread>
#include <utility>

#include "core/presence/presence_loop.hpp"

namespace nodvane {

PresenceEnvironment PresenceEnvironment::system(std::function<bool()> trusted,
                                                std::shared_ptr<PresenceReportBoard> report) {
  PresenceEnvironment environment;
  environment.monotonic_now = platform::monotonic_now;
  environment.local_now = platform::local_now;
  // The standard library resumes the sleep after a signal interrupts it.
  environment.sleep_one_second = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  environment.trusted = std::move(trusted);
  environment.create_synthesizer = platform::create_key_synthesizer;
  environment.report = std::move(report);
  environment.create_idle_source = platform::create_idle_source;
  // Asked anew at each report, and copied into the std::string that the slot returns.
  environment.route_name = [] { return std::string(platform::input_route_name()); };
  environment.renew_input = platform::renew_input_route;
  environment.session_locked_or_away = platform::session_locked_or_away;
  return environment;
}

}  // namespace nodvane
