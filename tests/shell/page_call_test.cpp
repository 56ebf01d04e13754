// The page's bridge as every shell host runs it: one JSON text in, one JSON text out, and
// nothing a command does can escape into the web view's callback.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/shell/command_args.hpp"
#include "core/shell/page_call.hpp"

namespace nodvane {
namespace {

using nlohmann::ordered_json;

// Records what reached the handler and answers as each test needs.
struct RecordingHandler {
  std::vector<std::pair<std::string, nlohmann::json>> calls;

  // The returned handler keeps a pointer to this recorder, which must therefore outlive it and
  // stay where it is. The call is stored before the answer is worked out, so a handler that throws
  // is still recorded. Arguments that arrive as an error are stored as an object with the reason
  // under "unconverted".
  platform::CommandHandler answering(
      std::function<std::optional<Result<ordered_json>>(std::string_view)> answer) {
    return [this, answer](std::string_view name, const platform::CommandArgs& args) {
      calls.emplace_back(
          std::string(name),
          args ? args.value() : nlohmann::json{{"unconverted", args.error().message}});
      return answer(name);
    };
  }
};

// The reply keeps the order in which the handler added its keys. A plain json object would sort
// them and put alpha before zeta.
TEST(PageCall, PassesNameAndArgumentsAndWrapsTheValue) {
  RecordingHandler recorder;
  const auto handler = recorder.answering([](std::string_view) {
    return Result<ordered_json>(ordered_json{{"zeta", 1}, {"alpha", true}});
  });
  EXPECT_EQ(answer_page_call(handler, R"({"cmd":"set_config","args":{"enabled":true}})"),
            R"({"ok":{"zeta":1,"alpha":true}})");
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].first, "set_config");
  EXPECT_EQ(recorder.calls[0].second, nlohmann::json({{"enabled", true}}));
}

TEST(PageCall, AbsentArgumentsReachTheHandlerAsAnEmptyObject) {
  RecordingHandler recorder;
  const auto handler =
      recorder.answering([](std::string_view) { return Result<ordered_json>(nullptr); });
  // A command with nothing to return still succeeds, and its null is sent as the value instead of
  // being left out.
  EXPECT_EQ(answer_page_call(handler, R"({"cmd":"open_permission_settings"})"), R"({"ok":null})");
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].second, nlohmann::json::object());
}

TEST(PageCall, MalformedCallsNeverReachTheHandler) {
  RecordingHandler recorder;
  const auto handler =
      recorder.answering([](std::string_view) { return Result<ordered_json>(nullptr); });
  // Besides broken JSON, the list has valid JSON of the wrong shape: no object, no command, or a
  // command that is not a string. They all get the same reply, so the page cannot tell them apart.
  for (const char* call : {"", "not json", "[]", "\"get_config\"", "{}", R"({"cmd":7})",
                           R"({"cmd":null,"args":{}})", R"({"args":{}})", R"({"cmd":"x")"}) {
    EXPECT_EQ(answer_page_call(handler, call), R"({"err":"invalid command call"})") << call;
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(PageCall, FailuresBecomeTheirOwnErrorText) {
  RecordingHandler recorder;
  // Three ways to fail are told apart: nullopt means that no such command exists, an exception
  // gives its own text, and a returned failure gives its message unchanged.
  const auto handler =
      recorder.answering([](std::string_view name) -> std::optional<Result<ordered_json>> {
        if (name == "unknown") {
          return std::nullopt;
        }
        if (name == "throws") {
          throw std::runtime_error("handler blew up");
        }
        return Result<ordered_json>(failure("invalid args `config`: missing field `key`"));
      });
  EXPECT_EQ(answer_page_call(handler, R"({"cmd":"unknown"})"),
            R"({"err":"Command unknown not found"})");
  EXPECT_EQ(answer_page_call(handler, R"({"cmd":"throws"})"), R"({"err":"handler blew up"})");
  EXPECT_EQ(answer_page_call(handler, R"({"cmd":"set_config","args":{}})"),
            R"({"err":"invalid args `config`: missing field `key`"})");
}

// The JSON library throws by default when it writes a string that is not UTF-8. Here the byte FF
// becomes U+FFFD, the three bytes EF BF BD, and the rest of the message is kept.
TEST(PageCall, TextThatIsNotUtf8IsReplacedRatherThanThrown) {
  RecordingHandler recorder;
  const auto handler = recorder.answering(
      [](std::string_view) { return Result<ordered_json>(failure("bad \xFF byte")); });
  EXPECT_EQ(answer_page_call(handler, R"({"cmd":"x"})"), "{\"err\":\"bad \xEF\xBF\xBD byte\"}");
}

// The page sends "refused" in place of "args" when it could not pass them on. The handler is still
// called, so an unknown command is reported as unknown and not as a problem with its arguments.
TEST(PageCall, ArgumentsThatCouldNotBeSentStillReachTheHandlerWithTheReason) {
  RecordingHandler recorder;
  const auto handler =
      recorder.answering([](std::string_view name) -> std::optional<Result<ordered_json>> {
        if (name == "nope") {
          return std::nullopt;
        }
        return Result<ordered_json>(nullptr);
      });
  EXPECT_EQ(answer_page_call(handler, R"({"cmd":"get_config","refused":"type"})"),
            R"({"ok":null})");
  EXPECT_EQ(answer_page_call(handler, R"({"cmd":"nope","refused":"depth"})"),
            R"({"err":"Command nope not found"})");
  ASSERT_EQ(recorder.calls.size(), 2u);
  // The handler receives an error in place of arguments, and each kind of refusal has its own
  // text: "type" gives this one and "depth" the one about nesting.
  EXPECT_EQ(recorder.calls[0].second, nlohmann::json({{"unconverted", std::string(kArgsNotJson)}}));
  EXPECT_EQ(recorder.calls[1].second,
            nlohmann::json({{"unconverted", "the arguments are nested deeper than 128 levels"}}));
}

TEST(PageCall, RefusalNamesThePage) {
  EXPECT_EQ(refuse_page_call(), R"({"err":"commands are not available to this page"})");
}

}  // namespace
}  // namespace nodvane
