#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings/default_key.hpp"

namespace nodvane {

// The key combination to press: the main key and the keys held around it, in the order in
// which they go down.
struct KeySpec {
  std::string key;
  std::vector<std::string> modifiers;

  bool operator==(const KeySpec&) const = default;
};

// One weekday's window. The values are stored exactly as given; no range is enforced here.
struct DaySchedule {
  bool enabled = false;
  std::uint32_t start_hour = 9;
  std::uint32_t start_min = 0;
  std::uint32_t end_hour = 17;
  std::uint32_t end_min = 0;

  bool operator==(const DaySchedule&) const = default;
};

inline constexpr std::size_t kDaysPerWeek = 7;

// The one settings record. A default-constructed Config is the program's default settings:
// switched off, the system's default key (default_key.hpp) every 240 s, 09:00-17:00 Monday to
// Friday.
struct Config {
  bool enabled = false;
  KeySpec key{std::string(default_key_name()), {}};
  // Index 0 is Monday, 6 is Sunday; the array type keeps the length at exactly seven.
  std::array<DaySchedule, kDaysPerWeek> days = default_week();
  std::uint64_t interval_secs = 240;
  bool open_on_startup = false;
  std::string theme = "auto";

  bool operator==(const Config&) const = default;

  static constexpr std::array<DaySchedule, kDaysPerWeek> default_week() {
    std::array<DaySchedule, kDaysPerWeek> week{};
    for (std::size_t day = 0; day < 5; ++day) {
      week[day].enabled = true;
    }
    return week;
  }
};

}  // namespace nodvane
