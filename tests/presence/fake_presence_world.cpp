/*
 * Simulates the surroundings of the presence loop without real time or real input. environment()
 * hands out callbacks that work on one FakePresenceWorld: its sleep moves the clocks and the tick
 * count, and the synthesizer and idle source made through it log posted keys and idle queries with
 * the current tick. Callbacks and fakes refer to the world in place, so it must outlive them and
 * stay at its address.
 */
#include "tests/presence/fake_presence_world.hpp"

#include <string>
#include <type_traits>
#include <variant>

namespace nodvane::testing_support {
namespace {

const char* named_key_name(NamedKey key) {
  // Indexed by the enumerator's value with no bounds check, so the order here must match NamedKey.
  static constexpr const char* kNames[] = {
      "F1",     "F2",        "F3",     "F4",      "F5",      "F6",    "F7",    "F8",     "F9",
      "F10",    "F11",       "F12",    "F13",     "F14",     "F15",   "F16",   "F17",    "F18",
      "F19",    "F20",       "Option", "Control", "Command", "Shift", "Space", "Return", "Tab",
      "Escape", "Backspace", "Up",     "Down",    "Left",    "Right"};
  return kNames[static_cast<int>(key)];
}

class RecordingSynthesizer final : public KeySynthesizer {
 public:
  explicit RecordingSynthesizer(FakePresenceWorld& world) : world_(world) {}
  Status press(const SynthKey& key) override { return record("down", key); }
  Status release(const SynthKey& key) override { return record("up", key); }
  Status click(const SynthKey& key) override { return record("click", key); }
  std::optional<std::string> refusal(const SynthKey& key) const override {
    return world_.refusal(key);
  }

 private:
  Status record(const char* action, const SynthKey& key) {
    // Logged before the outcome is chosen, so posts that report failure are in events too.
    world_.events.push_back({world_.ticks, std::string(action) + " " + describe(key)});
    // Unless told otherwise every event reports a failure: the loop must post the rest of the
    // sequence regardless.
    if (world_.synthesizer_accepts) {
      return success();
    }
    return failure("recorded");
  }
  FakePresenceWorld& world_;
};

class FakeIdleSource final : public IdleSource {
 public:
  explicit FakeIdleSource(FakePresenceWorld& world) : world_(world) {}
  std::chrono::milliseconds settle_time() const override { return world_.idle_settle; }
  IdleObservation observe(std::chrono::nanoseconds pressed_at,
                          std::chrono::milliseconds bound) override {
    // The bound is only logged; idle_answer gets the press time alone.
    world_.idle_reads.push_back({world_.ticks, pressed_at, bound});
    return world_.idle_answer(pressed_at);
  }
  InputQuiet quiet_time(std::chrono::milliseconds) override {
    world_.quiet_reads.push_back(world_.ticks);
    return world_.quiet_answer();
  }

 private:
  FakePresenceWorld& world_;
};

}  // namespace

std::string describe(const SynthKey& key) {
  return std::visit(
      [](auto value) -> std::string {
        if constexpr (std::is_same_v<decltype(value), NamedKey>) {
          return named_key_name(value);
        } else {
          if (value > U' ' && value < 0x7F) {
            return std::string(1, static_cast<char>(value));
          }
          return "U+" + std::to_string(static_cast<unsigned long>(value));
        }
      },
      key.value);
}

PresenceEnvironment FakePresenceWorld::environment() {
  PresenceEnvironment environment;
  environment.monotonic_now = [this] { return monotonic; };
  environment.local_now = [this] { return local_time(); };
  environment.sleep_one_second = [this] {
    // Returns at once. Anything logged before the first sleep carries tick 0. A monotonic_step
    // other than one second makes the two clocks drift apart.
    ++ticks;
    monotonic += monotonic_step;
    wall_since_monday += std::chrono::seconds(1);
  };
  environment.trusted = [this] {
    ++trust_queries;
    return trusted;
  };
  environment.create_synthesizer = [this]() -> Result<std::unique_ptr<KeySynthesizer>> {
    ++construction_attempts;
    // With failing_constructions at 2, attempts 1 and 2 fail and attempt 3 succeeds, leaving
    // construction_attempts at 3.
    if (failing_constructions > 0) {
      --failing_constructions;
      return failure("no synthesizer");
    }
    return std::unique_ptr<KeySynthesizer>(std::make_unique<RecordingSynthesizer>(*this));
  };
  environment.report = report;
  environment.create_idle_source = [this]() -> std::unique_ptr<IdleSource> {
    // Counted even when the answer is null, so a test can see that the loop asked.
    ++idle_sources_made;
    ticks_at_idle_source = ticks;
    if (!has_idle_source) {
      return nullptr;
    }
    return std::make_unique<FakeIdleSource>(*this);
  };
  environment.route_name = [] { return std::string("test-route"); };
  environment.renew_input = [this] { renewal_ticks.push_back(ticks); };
  environment.session_locked_or_away = [this] { return session_locked_or_away; };
  return environment;
}

void FakePresenceWorld::person_typed_at(std::chrono::nanoseconds at) {
  // The press time is fixed but monotonic is read at each query, so the answer grows with the
  // ticks: typed at 10000 s and asked at 10005 s, it is 5000 ms. suspend() adds nothing to it.
  quiet_answer = [this, at] {
    return InputQuiet{InputQuiet::Kind::known,
                      std::chrono::duration_cast<std::chrono::milliseconds>(monotonic - at)};
  };
}

std::vector<int> FakePresenceWorld::click_ticks() const {
  std::vector<int> ticks_with_click;
  for (const PostedEvent& event : events) {
    // The prefix is the action word record() writes; "down" and "up" events are left out, and two
    // clicks in one tick give that tick twice.
    if (event.what.starts_with("click ")) {
      ticks_with_click.push_back(event.tick);
    }
  }
  return ticks_with_click;
}

std::optional<platform::LocalTime> FakePresenceWorld::local_time() const {
  if (!local_time_resolves) {
    return std::nullopt;
  }
  // Wraps after 604800 seconds, back to Monday 00:00. The starting 43200 gives weekday 0 and
  // minute 720.
  const long long seconds_in_week = wall_since_monday.count() % (7LL * 24 * 3600);
  return platform::LocalTime{static_cast<unsigned>(seconds_in_week / (24 * 3600)),
                             static_cast<unsigned>(seconds_in_week % (24 * 3600) / 60)};
}

}  // namespace nodvane::testing_support
