#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ports/shell_host.hpp"
#include "core/shell/application.hpp"
#include "core/support/result.hpp"

namespace nodvane {

// A command's answer. Insertion-ordered, so that a Config keeps its members' order on the way
// to the page.
using CommandResult = Result<nlohmann::ordered_json>;

// Runs one of the page's commands on the main thread: the five of the settings and the
// permission, and get_presence_report, the latest press and whether the session counted it. None
// when `name` is not one of them; the shell then fails the call with
// command_not_found_message(name). Arguments that could not be converted fail only a command that
// reads them.
std::optional<CommandResult> dispatch_command(Application& app, std::string_view name,
                                              const platform::CommandArgs& args);

std::string command_not_found_message(std::string_view name);

}  // namespace nodvane
