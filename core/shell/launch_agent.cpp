/*
 * Builds the macOS login item from three parts: the property list text, the path it belongs at
 * and, for a translocated program, the reason to refuse it. make_launch_agent hands them to a
 * LoginItemFile, which touches the disk only once it is enabled or disabled. translocated_refusal
 * also serves login_service.cpp, so both forms of the item turn a program down with the same
 * words.
 */
#include "core/shell/launch_agent.hpp"

#include <utility>

namespace nodvane {
namespace {

// Works byte by byte, so multi-byte UTF-8 passes through unchanged; "R&D" becomes "R&amp;D". Both
// name and program must go through here, or such a character would break the property list.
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
      // An XML reader turns a literal carriage return into a line feed; only a character
      // reference keeps it.
      case '\r':
        out += "&#13;";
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

bool is_translocated(const std::filesystem::path& program) {
  for (const std::filesystem::path& component : program) {
    // Compares whole path components, so a folder whose name merely contains this text does not
    // match.
    if (component == "AppTranslocation") {
      return true;
    }
  }
  return false;
}

std::optional<std::string> translocated_refusal(std::string_view name,
                                                const std::filesystem::path& program) {
  if (!is_translocated(program)) {
    return std::nullopt;
  }
  return std::string(name) +
         " is running from a temporary copy; move it to Applications and start it again";
}

std::unique_ptr<LoginItemFile> make_launch_agent(const std::filesystem::path& home,
                                                 const std::string& name,
                                                 const std::filesystem::path& program) {
  // The empty path must stay empty: LoginItemFile takes it as "no home directory", while joining
  // onto an empty home would give a relative path.
  const std::filesystem::path file = home.empty()
                                         ? std::filesystem::path()
                                         : home / "Library" / "LaunchAgents" / (name + ".plist");
  auto item =
      std::make_unique<LoginItemFile>(file, launch_agent_plist(name, program.string()), program);
  if (auto refusal = translocated_refusal(name, program)) {
    item->refuse_enabling(std::move(*refusal));
  }
  return item;
}

}  // namespace nodvane
