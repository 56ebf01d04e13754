#include "core/shell/command_args.hpp"

#include <utility>

#include "core/settings/json_tree.hpp"

namespace nodvane {

std::string args_too_deep_message(std::size_t limit) {
  return "the arguments are nested deeper than " + std::to_string(limit) + " levels";
}

std::optional<PageCall> read_page_call(std::string_view text) {
  using json = nlohmann::json;
  using Event = json::parse_event_t;
  // The call object is level 0 and its arguments level 1, so an argument value nested N levels
  // deep opens its innermost array or object at level N. Deeper containers are dropped as they
  // open (nlohmann then skips their contents without keeping them) and noted when they belong to
  // the arguments.
  constexpr int kDeepest = static_cast<int>(json_tree::kMaxDepth);
  bool args_too_deep = false;
  std::string member;
  const json::parser_callback_t keep = [&](int depth, Event event, json& parsed) {
    if (event == Event::key && depth == 1) {
      member = parsed.is_string() ? parsed.get<std::string>() : std::string();
    } else if ((event == Event::object_start || event == Event::array_start) && depth > kDeepest) {
      args_too_deep = args_too_deep || member == "args";
      return false;
    }
    return true;
  };
  json call = json::parse(text, keep, /*allow_exceptions=*/false);
  if (!call.is_object()) {
    return std::nullopt;
  }
  const auto name = call.find("cmd");
  if (name == call.end() || !name->is_string()) {
    return std::nullopt;
  }
  PageCall result{name->get<std::string>(), json::object()};
  if (const auto refused = call.find("refused"); refused != call.end()) {
    result.args = refused->is_string() && refused->get_ref<const std::string&>() == "depth"
                      ? failure(args_too_deep_message(json_tree::kMaxDepth))
                      : failure(std::string(kArgsNotJson));
  } else if (args_too_deep) {
    result.args = failure(args_too_deep_message(json_tree::kMaxDepth));
  } else if (const auto args = call.find("args"); args != call.end()) {
    result.args = std::move(*args);
  }
  return result;
}

}  // namespace nodvane
