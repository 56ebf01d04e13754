// The virtual-keyboard route's access object on stand-in compositor connections: the page's
// permission questions and the presence thread's keyboard each follow the compositor, and a
// question never waits for the keyboard being made.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/linux/input_access.hpp"
#include "platform/linux/vk_connection.hpp"
#include "platform/linux/vk_virtual_keyboard.hpp"

namespace nodvane::platform {
namespace {

// The compositor behind the stand-in connections. A restart is a new generation: connections
// to an earlier one no longer answer.
struct FakeCompositor {
  std::atomic<bool> running{true};
  std::atomic<bool> offers_manager{true};
  std::atomic<int> generation{0};
  std::atomic<int> connects{0};  // every attempt, including those that fail
  // A keyboard being made waits here when the test holds it.
  std::function<void()> on_create_keyboard = [] {};
  // A call reached a connection while that connection was making its keyboard.
  std::atomic<bool> overlapped{false};
};

class FakeLink final : public VkLink {
 public:
  explicit FakeLink(FakeCompositor& compositor)
      : compositor_(compositor),
        generation_(compositor.generation),
        offers_(compositor.offers_manager) {}

  bool offers_virtual_keyboards() const override {
    note_overlap();
    return offers_;
  }
  bool alive() override {
    note_overlap();
    return compositor_.running && compositor_.generation == generation_;
  }
  bool failed() const override { return false; }
  bool has_keyboard() const override { return has_keyboard_; }
  Status create_keyboard(std::string_view) override {
    making_ = true;
    compositor_.on_create_keyboard();
    making_ = false;
    has_keyboard_ = true;
    return success();
  }
  Status upload_keymap(std::string_view) override { return sent(); }
  Status send_key(std::uint32_t, bool) override { return sent(); }
  Status send_modifiers(std::uint32_t) override { return sent(); }

 private:
  void note_overlap() const {
    if (making_) {
      compositor_.overlapped = true;
    }
  }
  Status sent() const {
    note_overlap();
    return success();
  }

  FakeCompositor& compositor_;
  const int generation_;
  const bool offers_;
  std::atomic<bool> making_{false};
  std::atomic<bool> has_keyboard_{false};
};

VkConnector connector(FakeCompositor& compositor) {
  return [&compositor]() -> Result<std::unique_ptr<VkLink>> {
    ++compositor.connects;
    if (!compositor.running) {
      return failure("the Wayland compositor did not answer");
    }
    return std::unique_ptr<VkLink>(std::make_unique<FakeLink>(compositor));
  };
}

// Making the keyboard waits for the compositor (up to the connection's bound). The presence
// thread is held inside that step here until the page's questions have been answered: a question
// that waited for it would never return, and the test would hang instead of passing.
TEST(VirtualKeyboardAccess, PageQuestionsAnswerWhileTheKeyboardIsBeingMade) {
  FakeCompositor compositor;
  std::promise<void> began;
  std::promise<void> finish;
  const std::shared_future<void> may_finish = finish.get_future().share();
  compositor.on_create_keyboard = [&began, may_finish] {
    began.set_value();
    may_finish.wait();
  };
  const auto access = make_virtual_keyboard_input_access(connector(compositor));

  bool made = false;
  std::thread presence([&] { made = access->create_synthesizer().ok(); });
  began.get_future().wait();

  EXPECT_TRUE(access->granted());
  EXPECT_TRUE(access->request());
  EXPECT_EQ(access->grant(), GrantState::held);
  EXPECT_FALSE(compositor.overlapped) << "a question used the connection making the keyboard";

  finish.set_value();
  presence.join();
  EXPECT_TRUE(made);
  EXPECT_FALSE(compositor.overlapped);
}

// The answer follows the compositor through a stop, a restart without the manager and a restart
// with it, for the page's question and the presence thread's alike. A question whose kept
// connection no longer answers says no without connecting again, so that it waits for the
// compositor at most once.
struct Question {
  const char* name;
  std::function<bool(InputAccess&)> ask;
};

class VirtualKeyboardQuestions : public ::testing::TestWithParam<Question> {};

TEST_P(VirtualKeyboardQuestions, AnswerFollowsTheCompositor) {
  enum class Change { none, stop, run, restart_without_manager, restart_with_manager };
  const struct {
    const char* step;
    Change change;
    bool answer;
    int connects;
  } steps[] = {
      {"first question connects", Change::none, true, 1},
      {"the kept connection is asked again", Change::none, true, 1},
      {"stopped: the round trip fails and the connection is dropped", Change::stop, false, 1},
      {"still stopped: connecting fails", Change::none, false, 2},
      {"runs on: a new connection", Change::run, true, 3},
      {"restarted without the manager: the old connection is dead", Change::restart_without_manager,
       false, 3},
      {"the new compositor is asked", Change::none, false, 4},
      {"restarted with the manager: the old connection is dead", Change::restart_with_manager,
       false, 4},
      {"the new compositor is asked", Change::none, true, 5},
  };
  FakeCompositor compositor;
  const auto access = make_virtual_keyboard_input_access(connector(compositor));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    switch (step.change) {
      case Change::none:
        break;
      case Change::stop:
        compositor.running = false;
        break;
      case Change::run:
        compositor.running = true;
        break;
      case Change::restart_without_manager:
      case Change::restart_with_manager:
        compositor.offers_manager = step.change == Change::restart_with_manager;
        ++compositor.generation;
        break;
    }
    EXPECT_EQ(GetParam().ask(*access), step.answer);
    EXPECT_EQ(compositor.connects, step.connects);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PageAndPresence, VirtualKeyboardQuestions,
    ::testing::Values(Question{"Granted", [](InputAccess& access) { return access.granted(); }},
                      Question{"Request", [](InputAccess& access) { return access.request(); }},
                      Question{"PrepareForPress",
                               [](InputAccess& access) { return access.prepare_for_press(); }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace nodvane::platform
