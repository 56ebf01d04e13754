#include "core/shell/page_call.hpp"

#include <exception>

#include <nlohmann/json.hpp>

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
  nlohmann::json call = nlohmann::json::parse(call_json, nullptr, /*allow_exceptions=*/false);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    return answer_error("invalid command call");
  }
  const std::string name = call["cmd"].get<std::string>();
  const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();

  // Nothing may unwind into the web view's callback; a throwing handler fails only this call.
  try {
    std::optional<Result<nlohmann::ordered_json>> result = handle_command(name, args);
    if (!result) {
      return answer_error(command_not_found_message(name));
    }
    if (!result->ok()) {
      return answer_error(result->error().message);
    }
    return dump({{"ok", std::move(*result).value()}});
  } catch (const std::exception& error) {
    return answer_error(error.what());
  }
}

std::string refuse_page_call() {
  return answer_error("commands are not available to this page");
}

}  // namespace nodvane
