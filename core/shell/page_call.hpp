#pragma once

#include <string>
#include <string_view>

#include "core/ports/shell_host.hpp"

namespace nodvane {

// The page's bridge as every shell host runs it. A call arrives as one JSON text (read by
// read_page_call: the arguments, or why the page could not send them) and is answered with one
// JSON text, {"ok": VALUE} or {"err": TEXT}, which the page script unwraps: a failed command
// rejects with exactly its error string. Arguments that could not be converted still reach the
// handler, which fails only a command that reads them. Nothing thrown by the handler escapes.
std::string answer_page_call(const platform::CommandHandler& handle_command,
                             std::string_view call_json);

// The answer to a call from a page outside the app's origin.
std::string refuse_page_call();

}  // namespace nodvane
