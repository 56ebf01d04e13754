/*
 * Puts the given command name, unchanged, into the not-found text.
 */
#include "core/shell/commands.hpp"

namespace nodvane {

std::string command_not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace nodvane
