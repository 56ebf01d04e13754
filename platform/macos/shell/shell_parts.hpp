#pragma once

// The pieces of the Cocoa + WKWebView shell, each in a file of its own; run_shell
// (application.mm) puts them together. Objective-C++ only.

#import <AppKit/AppKit.h>

#include "core/ports/shell_host.hpp"

@class WKWebView;

namespace nodvane::platform::cocoa_shell {

// The standard menu bar: Nodvane (About, Services, Hide, Hide Others, Show All, Quit), File,
// Edit, View, Window and Help. `definition` must outlive the menu.
NSMenu* create_main_menu(const ShellDefinition& definition);

// The one window, sized and limited by its content (the page's viewport), centred, not yet
// shown. Closing it does not release it; the caller owns it.
NSWindow* create_main_window(const WindowDefinition& spec, NSView* content);

// The web view with the app's scheme, the bridge, the navigation lock and no new windows.
// `definition` and `handle_command` must outlive the view. Nil when WebKit cannot make one.
WKWebView* create_page_view(const ShellDefinition& definition,
                            const CommandHandler& handle_command);

// Ends the event loop: run returns once the current event is done.
void stop_event_loop();

}  // namespace nodvane::platform::cocoa_shell
