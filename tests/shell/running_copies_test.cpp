// Which copy of the app stays when several run: the earlier start, by launch time where both are
// known, else by process id; and two copies that see each other always agree.

#include "core/shell/running_copies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nodvane {
namespace {

struct Case {
  std::string name;
  RunningCopy self;
  std::vector<RunningCopy> others;
  std::optional<long> give_way_to;  // the process id, or none: stay
};

const Case kCases[] = {
    {"alone", {500, 10.0}, {}, std::nullopt},
    {"only itself in the list", {500, 10.0}, {{500, 10.0}}, std::nullopt},
    {"an earlier copy by launch time", {500, 20.0}, {{400, 10.0}}, 400},
    {"a later copy by launch time stays behind", {900, 10.0}, {{500, 20.0}}, std::nullopt},
    {"launch time wins over the process id", {500, 20.0}, {{900, 10.0}}, 900},
    {"no launch time for the other: the lower process id", {500, 20.0}, {{400, std::nullopt}}, 400},
    {"no launch time for itself: the lower process id",
     {500, std::nullopt},
     {{600, 10.0}},
     std::nullopt},
    {"equal launch times: the lower process id", {500, 10.0}, {{499, 10.0}}, 499},
    {"the earliest of several", {800, 30.0}, {{700, 20.0}, {600, 10.0}, {900, 40.0}}, 600},
    {"later copies only", {500, 10.0}, {{600, 20.0}, {700, 30.0}}, std::nullopt},
};

class RunningCopies : public testing::TestWithParam<Case> {};

TEST_P(RunningCopies, TheEarlierStartStays) {
  const Case& c = GetParam();
  const std::optional<RunningCopy> other = copy_to_give_way_to(c.self, c.others);
  ASSERT_EQ(other.has_value(), c.give_way_to.has_value()) << c.name;
  if (other) {
    EXPECT_EQ(other->process_id, *c.give_way_to) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RunningCopies, testing::ValuesIn(kCases));

// Two copies started together, each seeing the other: exactly one gives way, whatever each knows
// of the launch times.
TEST(RunningCopiesTogether, ExactlyOneOfTwoLeaves) {
  const std::optional<double> times[] = {std::nullopt, 5.0, 7.0};
  for (const auto& first_time : times) {
    for (const auto& second_time : times) {
      const RunningCopy first{101, first_time};
      const RunningCopy second{102, second_time};
      const bool first_leaves = copy_to_give_way_to(first, {first, second}).has_value();
      const bool second_leaves = copy_to_give_way_to(second, {first, second}).has_value();
      EXPECT_NE(first_leaves, second_leaves)
          << "times " << first_time.value_or(-1) << " and " << second_time.value_or(-1);
    }
  }
}

}  // namespace
}  // namespace nodvane
