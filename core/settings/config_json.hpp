#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/settings/config.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// The settings file's form: two-space indentation, no line break at the end.
std::string write_config_indented(const Config& config);

// The form of command results: no whitespace at all.
std::string write_config_compact(const Config& config);

// The Config as a JSON value with its members in declaration order.
nlohmann::ordered_json config_to_json(const Config& config);

// Reads the settings file's text. Members are taken in document order; a repeated member is an
// error; anything but whitespace after the value is an error.
Result<Config> read_config_text(std::string_view text);

// Reads an already parsed value (the `config` argument of a command). Objects of a parsed value
// hold each key once and list their keys in ascending byte order, so the first bad member in
// that order is the one reported.
Result<Config> read_config_value(const nlohmann::json& value);

}  // namespace nodvane
