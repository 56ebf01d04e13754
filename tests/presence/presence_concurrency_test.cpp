// The loop and the command handlers share the settings store. These tests run them at the same
// time (ThreadSanitizer watches the build-tsan run) and check that every reading the loop takes
// belongs to one whole record, never to a mixture of two.

#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/presence/presence_loop.hpp"
#include "core/presence/presence_thread.hpp"
#include "core/presence/schedule_window.hpp"
#include "tests/presence/fake_presence_world.hpp"

namespace nodvane {
namespace {

constexpr platform::LocalTime kNow{2, 10 * 60};  // Wednesday 10:00

Config record(bool enabled, std::uint64_t interval, std::string key,
              std::vector<std::string> modifiers, DaySchedule wednesday) {
  Config config;
  config.enabled = enabled;
  config.interval_secs = interval;
  config.key = KeySpec{std::move(key), std::move(modifiers)};
  config.days[kNow.weekday_from_monday] = wednesday;
  return config;
}

// Records that differ in every value the loop reads, with texts and lists of different sizes.
std::vector<Config> distinct_records() {
  return {
      record(true, 5, "a", {"Shift"}, DaySchedule{true, 0, 0, 0, 0}),
      record(true, 6, "F15", {"Control", "Alt", "Meta"}, DaySchedule{true, 9, 0, 17, 0}),
      record(false, 7200, "a long name that is no key at all", {}, DaySchedule{true, 11, 0, 12, 0}),
      record(true, 1, "x", {"Win", "Option"}, DaySchedule{false, 0, 0, 0, 0}),
  };
}

PresenceReading expected_reading(const Config& config) {
  return PresenceReading{
      config.enabled, std::max<std::uint64_t>(config.interval_secs, 5), config.key.key,
      config.key.modifiers,
      within_schedule(config.days[kNow.weekday_from_monday], kNow.minute_of_day)};
}

TEST(PresenceReadingUnderReplace, EveryReadingIsOneWholeRecord) {
  const std::vector<Config> records = distinct_records();
  std::vector<PresenceReading> allowed;
  for (const Config& config : records) {
    allowed.push_back(expected_reading(config));
  }
  auto store = SettingsStore::create(records[0]);
  std::atomic<bool> reading_done{false};
  std::atomic<std::uint64_t> replacements{0};

  std::thread writer([&] {
    for (std::size_t i = 0; !reading_done.load(); ++i) {
      store->replace(records[i % records.size()]);
      replacements.fetch_add(1);
    }
  });
  // A fixed number of readings can all fall before the writer is first scheduled on a busy
  // machine. So the reader goes on until it has seen the writer's work, or until the writer has
  // replaced the record so often that the reader must have run in between.
  constexpr std::uint64_t kEnoughReplacements = 1'000'000;
  std::vector<bool> seen(allowed.size(), false);
  const auto local_now = [] { return std::optional<platform::LocalTime>(kNow); };
  for (int i = 0; i < 20000 || (std::count(seen.begin(), seen.end(), true) < 2 &&
                                replacements.load() < kEnoughReplacements);
       ++i) {
    const PresenceReading reading = take_reading(*store, local_now).value();
    const auto match = std::find(allowed.begin(), allowed.end(), reading);
    if (match == allowed.end()) {
      reading_done = true;
      writer.join();
      FAIL() << "a reading mixes records (key \"" << reading.key << "\")";
    }
    seen[static_cast<std::size_t>(match - allowed.begin())] = true;
  }
  reading_done = true;
  writer.join();

  EXPECT_GT(std::count(seen.begin(), seen.end(), true), 1) << "the writer never got in between";
}

// The real thread, with a fake environment in which every tick is due at once: the monotonic clock
// moves five seconds per tick. The first ticks run alone, so some presses are certain; after that
// each sleep waits only until the writer has replaced the record again, so reads and writes
// interleave however the two threads are scheduled. After a fixed number of ticks the sleep
// reports back and then blocks for good, so the detached thread stays idle until the test process
// ends.
constexpr int kTicksAlone = 10;

struct ThreadedWorld {
  std::mutex mutex;
  std::vector<std::string> log;  // "tick" at the start of each tick, then the events
  std::chrono::nanoseconds monotonic{std::chrono::hours(2)};
  int ticks = 0;
  std::size_t stack_size = 0;
  int detach_state = -1;
  std::atomic<std::uint64_t> replacements{0};
  std::uint64_t replacements_seen = 0;
  std::promise<void> ran_alone;
  std::promise<void> finished;
};

class LoggingSynthesizer final : public KeySynthesizer {
 public:
  explicit LoggingSynthesizer(std::shared_ptr<ThreadedWorld> world) : world_(std::move(world)) {}
  Status press(const SynthKey& key) override { return record("down", key); }
  Status release(const SynthKey& key) override { return record("up", key); }
  Status click(const SynthKey& key) override { return record("click", key); }

 private:
  Status record(const char* action, const SynthKey& key) {
    const std::lock_guard guard(world_->mutex);
    world_->log.push_back(std::string(action) + " " + testing_support::describe(key));
    return success();
  }
  std::shared_ptr<ThreadedWorld> world_;
};

// What the running thread can tell about itself. glibc reports the stack it actually got, which
// may be a larger one cached from an earlier thread of the same process, so only the detached
// state is read there. macOS reports the size asked for, and has no way to read the detached
// state of a running thread.
void note_thread_attributes(ThreadedWorld& world) {
#if defined(__APPLE__)
  world.stack_size = pthread_get_stacksize_np(pthread_self());
#elif defined(__linux__)
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
    return;
  }
  pthread_attr_getdetachstate(&attributes, &world.detach_state);
  pthread_attr_destroy(&attributes);
#endif
}

PresenceEnvironment threaded_environment(std::shared_ptr<ThreadedWorld> world, int tick_count) {
  PresenceEnvironment environment;
  environment.monotonic_now = [world] { return world->monotonic; };
  environment.local_now = [] { return std::optional<platform::LocalTime>(kNow); };
  environment.sleep_one_second = [world, tick_count] {
    if (world->ticks == 0) {
      note_thread_attributes(*world);
    }
    if (world->ticks == kTicksAlone) {
      world->ran_alone.set_value();
    }
    if (world->ticks >= kTicksAlone) {
      while (world->replacements.load() == world->replacements_seen) {
        std::this_thread::yield();
      }
      world->replacements_seen = world->replacements.load();
    }
    if (world->ticks == tick_count) {
      world->finished.set_value();
      for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
      }
    }
    ++world->ticks;
    world->monotonic += std::chrono::seconds(5);
    const std::lock_guard guard(world->mutex);
    world->log.push_back("tick");
  };
  environment.trusted = [] { return true; };
  environment.create_synthesizer = [world]() -> Result<std::unique_ptr<KeySynthesizer>> {
    return std::unique_ptr<KeySynthesizer>(std::make_unique<LoggingSynthesizer>(world));
  };
  return environment;
}

TEST(PresenceThreadUnderReplace, PressesOnlyWholeRecordsOnTheDetachedThread) {
  // Two records that press, and one that must never press: switched off, with a key of its own.
  const Config shift_a = record(true, 5, "a", {"Shift"}, DaySchedule{true, 0, 0, 0, 0});
  const Config control_alt_f15 =
      record(true, 5, "F15", {"Control", "Alt"}, DaySchedule{true, 9, 0, 17, 0});
  const Config off = record(false, 5, "x", {"Meta"}, DaySchedule{true, 0, 0, 0, 0});
  const std::vector<std::vector<std::string>> allowed_sequences = {
      {"down Shift", "click a", "up Shift"},
      {"down Control", "down Option", "click F15", "up Option", "up Control"},
  };

  auto store = SettingsStore::create(shift_a);
  auto world = std::make_shared<ThreadedWorld>();
  std::future<void> ran_alone = world->ran_alone.get_future();
  std::future<void> finished = world->finished.get_future();
  ASSERT_TRUE(start_presence_thread(store, threaded_environment(world, 3000)).ok());

  ran_alone.get();
  const std::vector<Config> records{shift_a, control_alt_f15, off};
  for (std::size_t i = 0; finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
       ++i) {
    store->replace(records[i % records.size()]);
    ++world->replacements;
  }
  finished.get();

  const std::lock_guard guard(world->mutex);
  std::vector<std::vector<std::string>> sequences;
  for (const std::string& entry : world->log) {
    if (entry == "tick") {
      sequences.emplace_back();
    } else {
      ASSERT_FALSE(sequences.empty());
      sequences.back().push_back(entry);
    }
  }
  ASSERT_EQ(sequences.size(), 3000u);
  std::size_t pressed = 0;
  for (const auto& sequence : sequences) {
    if (sequence.empty()) {
      continue;
    }
    ++pressed;
    EXPECT_NE(std::find(allowed_sequences.begin(), allowed_sequences.end(), sequence),
              allowed_sequences.end())
        << "a press sequence mixes records, beginning with " << sequence.front();
  }
  EXPECT_GE(pressed, static_cast<std::size_t>(kTicksAlone));
#if defined(__APPLE__)
  // A secondary thread there gets 512 KiB unless asked otherwise.
  EXPECT_EQ(world->stack_size, kPresenceStackBytes);
#elif defined(__linux__)
  EXPECT_EQ(world->detach_state, PTHREAD_CREATE_DETACHED);
#endif
}

TEST(PresenceThreadAttributes, AskForADetachedThreadOnA2MiBStack) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(set_presence_thread_attributes(attributes), 0);
  std::size_t stack_size = 0;
  int detach_state = -1;
  pthread_attr_getstacksize(&attributes, &stack_size);
  pthread_attr_getdetachstate(&attributes, &detach_state);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(stack_size, 2u * 1024 * 1024);
  EXPECT_EQ(detach_state, PTHREAD_CREATE_DETACHED);
}

}  // namespace
}  // namespace nodvane
