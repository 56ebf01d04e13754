#pragma once

// The pieces of the Cocoa + WKWebView shell, each in a file of its own; run_shell
// (application.mm) puts them together. Objective-C++ only.

#import <AppKit/AppKit.h>

#include <string>

#include "core/ports/shell_host.hpp"

@class WKWebView;

namespace nodvane::platform::cocoa_shell {

// The standard menu bar: Nodvane (About, Services, Hide, Hide Others, Show All, Quit), File,
// Edit, View (Reload, full screen), Window and Help. `definition` must outlive the menu.
NSMenu* create_main_menu(const ShellDefinition& definition);

// The one window, sized and limited by its content (the page's viewport), centred, not yet
// shown. Closing it does not release it; the caller owns it.
NSWindow* create_main_window(const WindowDefinition& spec, NSView* content);

// What the window shows in place of a page that gave up, as its content of size `frame`: `text`,
// centred and wrapped to fit the window's smallest width, read by VoiceOver as static text.
NSView* create_failure_view(const std::string& text, const WindowDefinition& spec, NSRect frame);

// The web view with the app's scheme, the bridge, the navigation lock and no new windows, not yet
// loaded. When its content process ends, the page is loaded again; when the page stops answering
// for 30 s, a new view takes the view's place in its window and loads the page; after the third
// end or hang within a minute the window shows the failure text in its place until reload_page.
// `definition` and `handle_command` must outlive the view. Nil when WebKit cannot make one.
WKWebView* create_page_view(const ShellDefinition& definition,
                            const CommandHandler& handle_command);

// Loads the page in the view made by create_page_view, once it stands in the window, and starts
// asking the page whether it answers.
void start_page();

// Loads the page afresh, in place of the failure text if that shows, and in a new view if the
// page has left a question unanswered, and starts the count of the page's abnormal ends afresh
// (View › Reload).
void reload_page();

// Ends the event loop: run returns once the current event is done.
void stop_event_loop();

}  // namespace nodvane::platform::cocoa_shell
