#include "core/shell/xdg_autostart.hpp"

#include <vector>

#include "core/settings/settings_file.hpp"

namespace nodvane {
namespace {

// Earlier versions named the entry after the product. The session starts an entry as the unit
// app-<entry name>@autostart.service, and the portal takes the app id from that name only when it
// has a dot, so such an entry gave the program no app id: it is removed whenever the item is
// applied.
constexpr const char* kLegacyAutostartFiles[] = {"Nodvane.desktop"};

// A Desktop Entry string value: each backslash becomes two and control characters take their
// two-character forms.
std::string string_value(std::string_view text) {
  std::string value;
  for (const char c : text) {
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

// Quotes one Exec argument. Inside double quotes the Desktop Entry rules want the quote, the
// backtick, the dollar sign and the backslash escaped with a backslash, and "%" is a field code
// unless doubled. The Exec value is then a string value with its own escapes on top.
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
  return string_value(quoted);
}

}  // namespace

std::string autostart_desktop_entry(std::string_view name, std::string_view program) {
  // TryExec names the same program: should it be moved or removed while the entry stays behind,
  // the session skips the entry instead of failing to start a program that is not there. A
  // moved program that is started again rewrites the entry with its new place.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(name) +
         "\n"
         "Exec=" +
         exec_argument(program) +
         "\n"
         "TryExec=" +
         string_value(program) +
         "\n"
         "Icon=" +
         kApplicationId + "\n";
}

std::unique_ptr<LoginItemFile> make_xdg_autostart(const std::filesystem::path& config_home,
                                                  const std::string& entry_id,
                                                  const std::string& name,
                                                  const std::filesystem::path& program) {
  if (config_home.empty()) {
    return std::make_unique<LoginItemFile>(
        std::filesystem::path(), autostart_desktop_entry(name, program.string()), program);
  }
  const std::filesystem::path folder = config_home / "autostart";
  auto item = std::make_unique<LoginItemFile>(
      folder / (entry_id + ".desktop"), autostart_desktop_entry(name, program.string()), program);
  std::vector<std::filesystem::path> legacy;
  for (const char* file : kLegacyAutostartFiles) {
    legacy.push_back(folder / file);
  }
  item->set_legacy_files(std::move(legacy));
  return item;
}

}  // namespace nodvane
