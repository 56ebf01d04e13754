#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ports/shell_host.hpp"

namespace nodvane {

// Why a call's arguments could not become a JSON value: the page passed something JSON cannot
// hold (a function, a DOM node, a cyclic value, a BigInt), or nested it too deeply.
inline constexpr std::string_view kArgsNotJson = "the arguments cannot be converted to JSON";
std::string args_too_deep_message(std::size_t limit);

// One call of the page as the bridge scripts send it, as JSON text: {"cmd": NAME, "args": VALUE}
// (args may be absent and then read as an empty object), or {"cmd": NAME, "refused": REASON}
// when the script could not send the arguments ("depth": nested too deeply; anything else: not
// JSON).
struct PageCall {
  std::string name;
  platform::CommandArgs args;
};

// None when the text is not such a call. Arguments nested deeper than the settings readers accept
// are refused while the text is parsed, in one pass without recursion, so that no deep value is
// ever built, copied or destroyed (each of which recurses once per level).
std::optional<PageCall> read_page_call(std::string_view text);

}  // namespace nodvane
