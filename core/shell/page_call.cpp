#include "core/shell/page_call.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/shell/command_args.hpp"
#include "core/shell/commands.hpp"

namespace nodvane {
namespace {

std::string dump(const nlohmann::ordered_json& value) {
  // Replace rather than throw on text that is not valid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string answer_error(std::string text) {
  return dump({{"err", std::move(text)}});
}

}  // namespace

std::string answer_page_call(const platform::CommandHandler& handle_command,
                             std::string_view call_json) {
  std::optional<PageCall> call = read_page_call(call_json);
  if (!call) {
    return answer_error("invalid command call");
  }

  // Nothing may unwind into the web view's callback; a throwing handler fails only this call.
  try {
    std::optional<Result<nlohmann::ordered_json>> result = handle_command(call->name, call->args);
    if (!result) {
      return answer_error(command_not_found_message(call->name));
    }
    if (!result->ok()) {
      return answer_error(result->error().message);
    }
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    answer["ok"] = std::move(*result).value();
    return dump(answer);
  } catch (const std::exception& error) {
    return answer_error(error.what());
  }
}

std::string refuse_page_call() {
  return answer_error("commands are not available to this page");
}

}  // namespace nodvane
