// The one shared record: copies are independent, and no reader ever sees half a replacement.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/settings/settings_store.hpp"
#include "tests/settings/expected_default_key.hpp"

namespace nodvane {
namespace {

// Builds one of two records that differ in every member set here. Within a record `enabled` equals
// `open_on_startup`, and the theme has 300 characters when enabled and 4 when not; the reader
// below relies on these ties to spot a mixture. The long strings do not fit in a string object
// itself, so copying them involves separate memory.
Config distinct_config(bool variant) {
  Config config;
  config.enabled = variant;
  config.key = {variant ? "F13" : "k", {variant ? std::string(200, 'x') : "Shift"}};
  config.days.fill(DaySchedule{variant, variant ? 1u : 22u, 2, 3, 4});
  config.interval_secs = variant ? 5 : 600;
  config.open_on_startup = variant;
  config.theme = variant ? std::string(300, 'y') : "dark";
  return config;
}

TEST(SettingsStore, SnapshotIsUnaffectedByLaterReplaceAndReplaceCopiesItsArgument) {
  auto store = SettingsStore::create(Config{});
  const Config before = store->snapshot();

  Config next = distinct_config(true);
  store->replace(next);
  // Changes the caller's object after the replace; the store must still hold the value as it was
  // passed.
  next.theme = "edited by the caller";

  EXPECT_EQ(before, Config{});
  EXPECT_EQ(store->snapshot(), distinct_config(true));
  EXPECT_EQ(store->lock().config(), distinct_config(true));
}

TEST(SettingsStore, ConcurrentReplaceAndReadNeverShowAMixedRecord) {
  const Config first = distinct_config(false);
  const Config second = distinct_config(true);
  auto store = SettingsStore::create(first);
  std::atomic<bool> stop{false};

  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      // Even rounds store `second` and odd ones `first`, so each replacement changes the whole
      // record.
      store->replace(i % 2 ? first : second);
    }
    stop = true;
  });
  int mixed = 0;
  int reads = 0;
  // Runs until the writer is done, but for at least 100 reads, so a writer that finishes early
  // cannot leave the test without any.
  while (!stop || reads < 100) {
    const Config copy = store->snapshot();
    mixed += (copy != first && copy != second);
    {
      // Several members read in one hold, as the presence loop does.
      const auto access = store->lock();
      // Refers to the shared record itself, not a copy, so it is used only while `access` lives.
      // The inner block ends the hold in each round and lets the writer go on.
      const Config& held = access.config();
      mixed +=
          (held.enabled != held.open_on_startup || held.theme.size() != (held.enabled ? 300u : 4u));
    }
    ++reads;
  }
  writer.join();
  EXPECT_EQ(mixed, 0);
}

TEST(SettingsStore, DefaultConfig) {
  const Config config;
  EXPECT_FALSE(config.enabled);
  // The expected key comes from the test's own platform check, not from the settings code, so the
  // two are compared independently.
  EXPECT_EQ(config.key, (KeySpec{test::kExpectedDefaultKey, {}}));
  EXPECT_EQ(default_key_name(), test::kExpectedDefaultKey);
  EXPECT_EQ(config.interval_secs, 240u);
  EXPECT_FALSE(config.open_on_startup);
  EXPECT_EQ(config.theme, "auto");
  for (std::size_t day = 0; day < kDaysPerWeek; ++day) {
    // Days 0 to 4 are on and days 5 and 6 off, all with the same hours.
    EXPECT_EQ(config.days[day], (DaySchedule{day < 5, 9, 0, 17, 0})) << "day " << day;
  }
}

}  // namespace
}  // namespace nodvane
