// The application shell on macOS: a regular Cocoa application (Dock icon, standard menus) with
// one window hosting a WKWebView. Needs AppKit, WebKit, CoreGraphics and CoreServices (the quit
// reason) on macOS 11 or later. One copy runs per session: a start that finds an earlier copy of
// the bundle identifier brings it to the front and leaves with status 0. It has no status-bar item
// and no background mode: closing the window and Quit (from the menu or the Dock) both end the
// event loop, and run_shell returns. Only the system's own quit, at logout, restart or shutdown,
// ends the process the standard way.

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#import "platform/macos/shell/shell_parts.hpp"

#include "core/shell/quit_decision.hpp"
#include "core/shell/running_copies.hpp"

using nodvane::platform::CommandHandler;
using nodvane::platform::SetupRoutine;
using nodvane::platform::ShellDefinition;

namespace {

// The portable reason codes must be the SDK's own.
static_assert(nodvane::kQuitReasonLogOut == kAELogOut);
static_assert(nodvane::kQuitReasonReallyLogOut == kAEReallyLogOut);
static_assert(nodvane::kQuitReasonRestartDialog == kAEShowRestartDialog);
static_assert(nodvane::kQuitReasonShutDownDialog == kAEShowShutdownDialog);
static_assert(nodvane::kQuitReasonRestart == kAERestart);
static_assert(nodvane::kQuitReasonShutDown == kAEShutDown);

// What a quit event holds under the reason's keyword, from one of its two places (nil: nothing;
// messaging nil answers nil, so a quit with no current event reads as none too).
nodvane::QuitReasonField quit_reason_field(NSAppleEventDescriptor* descriptor) {
  if (descriptor == nil) {
    return {};
  }
  return {true, static_cast<std::uint32_t>(descriptor.typeCodeValue)};
}

nodvane::RunningCopy running_copy(NSRunningApplication* application) {
  nodvane::RunningCopy copy{static_cast<long>(application.processIdentifier), std::nullopt};
  if (NSDate* launched = application.launchDate; launched != nil) {
    copy.launched_at = launched.timeIntervalSinceReferenceDate;
  }
  return copy;
}

// One copy per session: when an earlier copy of this bundle identifier runs (a login item and the
// windows macOS reopens at login can start two), it is brought to the front and this start
// leaves. True when it did.
bool gave_way_to_earlier_copy(const std::string& application_id) {
  NSString* identifier = [NSString stringWithUTF8String:application_id.c_str()];
  if (identifier == nil) {
    return false;
  }
  NSArray<NSRunningApplication*>* running =
      [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier];
  std::vector<nodvane::RunningCopy> others;
  for (NSRunningApplication* application in running) {
    if (!application.terminated) {
      others.push_back(running_copy(application));
    }
  }
  const std::optional<nodvane::RunningCopy> earlier =
      nodvane::copy_to_give_way_to(running_copy(NSRunningApplication.currentApplication), others);
  if (!earlier) {
    return false;
  }
  NSRunningApplication* other = [NSRunningApplication
      runningApplicationWithProcessIdentifier:static_cast<pid_t>(earlier->process_id)];
  [other unhide];
  [other activateWithOptions:NSApplicationActivateAllWindows];
  return true;
}

}  // namespace

@interface NVApplicationDelegate : NSObject <NSApplicationDelegate, NSWindowDelegate>
@property(nonatomic, readonly) int exitStatus;
- (instancetype)initWithDefinition:(const ShellDefinition*)definition
                     handleCommand:(const CommandHandler*)handleCommand
                             setup:(const SetupRoutine*)setup;
@end

@implementation NVApplicationDelegate {
  const ShellDefinition* _definition;
  const CommandHandler* _handleCommand;
  const SetupRoutine* _setup;
  NSWindow* _window;
}

- (instancetype)initWithDefinition:(const ShellDefinition*)definition
                     handleCommand:(const CommandHandler*)handleCommand
                             setup:(const SetupRoutine*)setup {
  if ((self = [super init])) {
    _definition = definition;
    _handleCommand = handleCommand;
    _setup = setup;
    _exitStatus = 0;
  }
  return self;
}

- (void)failWith:(const std::string&)text {
  std::fprintf(stderr, "%s\n", text.c_str());
  _exitStatus = 1;
  nodvane::platform::cocoa_shell::stop_event_loop();
}

// The event loop is ready: the window first (its page starts loading), then the setup routine,
// all before the loop delivers the first script message, so the page's first command always
// finds the settings in place.
- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  (void)notification;
  using namespace nodvane::platform;
  WKWebView* view = cocoa_shell::create_page_view(*_definition, *_handleCommand);
  if (view == nil) {
    [self failWith:"error while running " + _definition->program_name +
                   ": the web view could not be created"];
    return;
  }
  _window = cocoa_shell::create_main_window(_definition->window, view);
  _window.delegate = self;

  cocoa_shell::start_page();
  if (_definition->window.shown_and_focused) {
    [_window makeKeyAndOrderFront:nil];
    [_window makeFirstResponder:view];
    [NSApp activateIgnoringOtherApps:YES];
  }

  if (*_setup) {
    if (const nodvane::Status status = (*_setup)(); !status) {
      [self failWith:"failed to spawn thread: " + status.error().message];
    }
  }
}

// Nothing of the window is restored between runs; saying so keeps AppKit from warning that the
// restorable state is not securely coded.
- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)application {
  (void)application;
  return YES;
}

// Every quit goes through terminate:, which would end the process inside the event loop and never
// return from run_shell. The decision is the core's (core/shell/quit_decision.hpp): a quit the
// person asked for (the menu, the Dock) ends the loop instead, as closing the window does; the
// system's quit at logout, restart or shutdown carries a reason and is let through, since
// cancelling it would cancel the logout. AppKit then calls exit() while the presence thread
// runs. That thread reaches no object with a static destructor (its store and report are owned
// jointly with it, its synthesizer by it alone, the main queue it posts to is the system's), so
// nothing is destroyed under it, and it runs on untouched until the process ends.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  (void)sender;
  NSAppleEventDescriptor* event = [[NSAppleEventManager sharedAppleEventManager] currentAppleEvent];
  const nodvane::QuitDecision decision =
      nodvane::decide_quit(quit_reason_field([event attributeDescriptorForKeyword:kAEQuitReason]),
                           quit_reason_field([event paramDescriptorForKeyword:kAEQuitReason]));
  if (decision.answer == nodvane::QuitAnswer::quit_now) {
    return NSTerminateNow;
  }
  nodvane::platform::cocoa_shell::stop_event_loop();
  return NSTerminateCancel;
}

- (void)windowWillClose:(NSNotification*)notification {
  (void)notification;
  // The last window gone ends the program, as on Linux: run_shell returns 0.
  nodvane::platform::cocoa_shell::stop_event_loop();
}

@end

namespace nodvane::platform {

namespace cocoa_shell {

void stop_event_loop() {
  [NSApp stop:nil];
  // stop: takes effect after the next event; post one so that it happens now.
  NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                     location:NSZeroPoint
                                modifierFlags:0
                                    timestamp:0
                                 windowNumber:0
                                      context:nil
                                      subtype:0
                                        data1:0
                                        data2:0];
  [NSApp postEvent:wake atStart:YES];
}

}  // namespace cocoa_shell

void quit_shell() {
  cocoa_shell::stop_event_loop();
}

int run_shell(const ShellDefinition& definition, CommandHandler handle_command,
              SetupRoutine setup) {
  @autoreleasepool {
    // Without a window server session (a remote shell, a launch daemon) AppKit would abort the
    // process with a message of its own; fail with the program's text instead.
    CFDictionaryRef session = CGSessionCopyCurrentDictionary();
    if (session == nullptr) {
      std::fprintf(stderr, "error while running %s: no window server session\n",
                   definition.program_name.c_str());
      return 1;
    }
    CFRelease(session);

    if (gave_way_to_earlier_copy(definition.application_id)) {
      return 0;
    }

    NSApplication* application = [NSApplication sharedApplication];
    [application setActivationPolicy:NSApplicationActivationPolicyRegular];
    application.mainMenu = cocoa_shell::create_main_menu(definition);
    // The application holds its delegate weakly; this variable keeps it for the whole run.
    NVApplicationDelegate* delegate =
        [[NVApplicationDelegate alloc] initWithDefinition:&definition
                                            handleCommand:&handle_command
                                                    setup:&setup];
    application.delegate = delegate;
    [application run];
    return delegate.exitStatus;
  }
}

}  // namespace nodvane::platform
