#include "core/shell/xdg_autostart.hpp"

#include "core/shell/login_item_files.hpp"

namespace nodvane {
namespace {

// Quotes one Exec argument. Inside double quotes the Desktop Entry rules want the quote, the
// backtick, the dollar sign and the backslash escaped with a backslash, and "%" is a field code
// unless doubled. The Exec value is then a string value, whose own escapes turn each backslash
// into two and control characters into their two-character forms.
std::string exec_argument(std::string_view program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
    if (c == '%') {
      quoted += '%';
    }
  }
  quoted += '"';

  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

}  // namespace

std::string autostart_desktop_entry(std::string_view name, std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(name) +
         "\n"
         "Exec=" +
         exec_argument(program) + "\n";
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path config_home, std::string name,
                                             std::filesystem::path program)
    : config_home_(std::move(config_home)), name_(std::move(name)), program_(std::move(program)) {}

std::filesystem::path XdgAutostartLoginItem::file() const {
  return config_home_ / "autostart" / (name_ + ".desktop");
}

Status XdgAutostartLoginItem::enable() {
  if (auto status = login_item_files::check_program(program_); !status) {
    return status;
  }
  if (config_home_.empty()) {
    return failure("no configuration directory");
  }
  return login_item_files::write_item(file(), autostart_desktop_entry(name_, program_.string()));
}

Status XdgAutostartLoginItem::disable() {
  if (config_home_.empty()) {
    return success();
  }
  return login_item_files::remove_item(file());
}

}  // namespace nodvane
