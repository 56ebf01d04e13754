#pragma once

// The application shell as the core sees it: one window hosting the system web view, the page
// compiled into the program served from the app's own origin under a fixed content security
// policy, and the page's `window.nodvane.invoke(cmd, args)` routed to one command handler on the
// main thread. Each platform backend implements run_shell (Linux: GTK 3 + WebKitGTK 4.1; macOS:
// Cocoa + WKWebView).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ports/embedded_asset.hpp"
#include "core/support/result.hpp"

namespace nodvane::platform {

struct WindowDefinition {
  std::string title;
  int inner_width = 0;  // the page's viewport, in logical pixels
  int inner_height = 0;
  int min_inner_width = 0;
  int min_inner_height = 0;
  bool centred = true;
  bool resizable = true;
  bool closable = true;
  bool shown_and_focused = true;
  std::string entry_path = "/index.html";
};

struct ShellDefinition {
  std::string product_name;  // menus, About
  std::string program_name;  // the failure text
  std::string version;
  std::string description;
  std::string application_id;
  WindowDefinition window;
  AssetTable assets;
  std::string content_security_policy;
};

// The page's scheme and origin. The bridge exists only for pages of this origin and the web view
// never navigates away from it.
inline constexpr std::string_view kAppScheme = "nodvane";
inline constexpr std::string_view kAppOrigin = "nodvane://localhost";
inline constexpr std::string_view kAppHost = "localhost";

// True when `uri` is a page of the app's own origin (exactly scheme, host and no port or user).
bool is_app_uri(std::string_view uri);

// True when a security origin, as a web view reports it (scheme without the colon, host, and
// port 0 for none), is the app's own.
bool is_app_origin(std::string_view scheme, std::string_view host, long port);

// A call's arguments as the shell received them: the JSON value, or why the page's value could
// not become one. Either way the call is handed on, since a command without arguments ignores
// whatever was passed and an unknown name is reported as unknown.
using CommandArgs = Result<nlohmann::json>;

// Runs one command of the page: none when the name is unknown (the shell then fails the call with
// the "Command NAME not found" text), otherwise the value or error text to answer with. Answers
// are insertion-ordered so that objects reach the page with their members in order.
using CommandHandler = std::function<std::optional<Result<nlohmann::ordered_json>>(
    std::string_view name, const CommandArgs& args)>;

// Runs once on the main thread after the window has been created and its page has started
// loading, before the first command is delivered.
using SetupRoutine = std::function<Status()>;

// Takes the toolkit's own options (on Linux GTK's --display, --class, --gtk-module...) out of
// the command line and applies them to the coming run_shell; what is left is the program's own.
// Opens no display.
void take_toolkit_options(int& argc, char**& argv);

// Creates the window, runs `setup` and then the event loop until the window is closed or Quit is
// chosen. Returns the process's exit status. When the shell cannot be created it writes
// "error while running PROGRAM: REASON" to standard error; when `setup` fails,
// "failed to spawn thread: REASON"; both return non-zero.
int run_shell(const ShellDefinition& definition, CommandHandler handle_command, SetupRoutine setup);

// Ends the event loop as Quit does; run_shell then returns 0. Main thread only.
void quit_shell();

}  // namespace nodvane::platform
