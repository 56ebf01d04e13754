// Feeds arbitrary bytes to both settings readers. Neither may crash; whatever the file reader
// accepts must survive a write and a second read unchanged; and for every text that is one JSON
// value without a repeated key, the two readers must agree on acceptance and, when they accept,
// on the record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/config_json.hpp"
#include "core/settings/json_tree.hpp"

namespace {

bool has_repeated_key(const nodvane::json_tree::Node& node) {
  std::vector<std::string> keys = node.keys;
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
    return true;
  }
  return std::any_of(node.items.begin(), node.items.end(), has_repeated_key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto from_text = nodvane::read_config_text(text);
  if (from_text.ok()) {
    const auto again = nodvane::read_config_text(nodvane::write_config_indented(from_text.value()));
    if (!again.ok() || !(again.value() == from_text.value())) {
      std::abort();
    }
    const auto compact =
        nodvane::read_config_text(nodvane::write_config_compact(from_text.value()));
    if (!compact.ok() || !(compact.value() == from_text.value())) {
      std::abort();
    }
  }

  // Only texts that the file reader takes for JSON are compared: a parsed argument never holds a
  // byte-order mark or a nesting too deep for the file, and it has lost its repeated keys.
  const auto tree = nodvane::json_tree::parse_text(text);
  if (!tree.ok() || has_repeated_key(tree.value())) {
    return 0;
  }
  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    std::abort();  // the file reader's JSON is plain JSON, which nlohmann must read too
  }
  const auto from_value = nodvane::read_config_value(parsed);
  if (from_value.ok() != from_text.ok()) {
    std::abort();
  }
  if (from_value.ok() && !(from_value.value() == from_text.value())) {
    std::abort();
  }
  return 0;
}
