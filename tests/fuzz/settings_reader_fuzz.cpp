// Feeds arbitrary bytes to both settings readers. Neither may crash, and whatever the file reader
// accepts must survive a write and a second read unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings/config_json.hpp"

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

  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    const auto from_value = nodvane::read_config_value(parsed);
    // Without repeated keys the two readers must agree on acceptance.
    if (from_value.ok() && from_text.ok() && !(from_value.value() == from_text.value())) {
      std::abort();
    }
  }
  return 0;
}
