// macOS idle source: the time since the last input event of the HID system state (CoreGraphics'
// CGEventSourceSecondsSinceLastEventType, in ApplicationServices), the figure the screen saver,
// display sleep and presence trackers follow. It needs no permission. Events posted at the HID
// tap that the system counts reset it like a person's input; events the system drops do not.

#include <ApplicationServices/ApplicationServices.h>

#include <cmath>

#include "core/ports/platform.hpp"

namespace nodvane::platform {
namespace {

class QuartzIdleSource final : public IdleSource {
 public:
  // A number: it can be read as soon as the press is made.
  std::chrono::milliseconds settle_time() const override { return std::chrono::milliseconds(0); }

  // A local query of the window server's state: it answers at once, so there is nothing to bound.
  IdleObservation observe(std::chrono::nanoseconds, std::chrono::milliseconds) override {
    IdleObservation observation;
    const CFTimeInterval seconds = CGEventSourceSecondsSinceLastEventType(
        kCGEventSourceStateHIDSystemState, kCGAnyInputEventType);
    if (!std::isfinite(seconds) || seconds < 0) {
      return observation;
    }
    observation.kind = IdleObservation::Kind::idle_time;
    observation.idle_time = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
    return observation;
  }

  InputQuiet quiet_time(std::chrono::milliseconds bound) override {
    return quiet_from(observe(std::chrono::nanoseconds(0), bound));
  }
};

}  // namespace

std::unique_ptr<IdleSource> create_idle_source() {
  return std::make_unique<QuartzIdleSource>();
}

}  // namespace nodvane::platform
