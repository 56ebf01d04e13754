#include "core/shell/command_args.hpp"

#include <string>

#include "core/settings/json_tree.hpp"

namespace nodvane {

std::string args_too_deep_message(std::size_t limit) {
  return "the arguments are nested deeper than " + std::to_string(limit) + " levels";
}

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) {
          return true;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) {
          --depth;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

platform::CommandArgs parse_command_args(std::string_view text) {
  if (nests_deeper_than(text, json_tree::kMaxDepth)) {
    return failure(args_too_deep_message(json_tree::kMaxDepth));
  }
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return failure(std::string(kArgsNotJson));
  }
  return value;
}

}  // namespace nodvane
