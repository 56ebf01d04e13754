#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ports/shell_host.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// Why a call's arguments could not become a JSON value: the page passed something JSON cannot
// hold (a function, a DOM node, a cyclic value, a BigInt), or nested it too deeply.
inline constexpr std::string_view kArgsNotJson = "the arguments cannot be converted to JSON";
std::string args_too_deep_message(std::size_t limit);

// True when the arrays and objects of a JSON text nest deeper than `limit`. One pass over the
// text, without parsing it, so that a hostile value is refused before anything is built from it.
bool nests_deeper_than(std::string_view text, std::size_t limit);

// The arguments of one of the page's calls from their JSON text. Nesting deeper than the settings
// readers accept is refused before parsing, so no deep value is ever built, copied or destroyed
// (each of which recurses once per level).
platform::CommandArgs parse_command_args(std::string_view text);

}  // namespace nodvane
