#include "core/shell/launch_agent.hpp"

#include "core/shell/login_item_files.hpp"

namespace nodvane {
namespace {

std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string launch_agent_plist(std::string_view name, std::string_view program) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "\t<key>Label</key>\n"
         "\t<string>" +
         xml_escaped(name) +
         "</string>\n"
         "\t<key>ProgramArguments</key>\n"
         "\t<array>\n"
         "\t\t<string>" +
         xml_escaped(program) +
         "</string>\n"
         "\t</array>\n"
         "\t<key>RunAtLoad</key>\n"
         "\t<true/>\n"
         "</dict>\n"
         "</plist>\n";
}

LaunchAgentLoginItem::LaunchAgentLoginItem(std::filesystem::path home, std::string name,
                                           std::filesystem::path program)
    : home_(std::move(home)), name_(std::move(name)), program_(std::move(program)) {}

std::filesystem::path LaunchAgentLoginItem::file() const {
  return home_ / "Library" / "LaunchAgents" / (name_ + ".plist");
}

Status LaunchAgentLoginItem::enable() {
  if (auto status = login_item_files::check_program(program_); !status) {
    return status;
  }
  if (home_.empty()) {
    return failure("no home directory");
  }
  return login_item_files::write_item(file(), launch_agent_plist(name_, program_.string()));
}

Status LaunchAgentLoginItem::disable() {
  if (home_.empty()) {
    return success();
  }
  return login_item_files::remove_item(file());
}

}  // namespace nodvane
