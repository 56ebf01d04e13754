#pragma once

#include <string>
#include <string_view>

#include "core/ports/shell_host.hpp"

namespace nodvane {

// The page's bridge as every shell host runs it. A call arrives as one JSON text,
// {"cmd": NAME, "args": VALUE} (args may be absent and then reads as an empty object), and is
// answered with one JSON text, {"ok": VALUE} or {"err": TEXT}, which the page script unwraps:
// a failed command rejects with exactly its error string. Nothing thrown by the handler escapes.
std::string answer_page_call(const platform::CommandHandler& handle_command,
                             std::string_view call_json);

// The answer to a call from a page outside the app's origin.
std::string refuse_page_call();

}  // namespace nodvane
