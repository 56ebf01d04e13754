// The web view that shows the page, and what keeps the page alive. Needs WebKit (macOS 11 for
// the reply-capable bridge and content worlds). Its website data lives in memory only; developer
// tools are offered only in debug builds (and only where macOS has the inspectable switch, 13.3
// and later).
//
// The page runs in WebKit's content process, which can end under the running program (a crash,
// the system reclaiming memory) or hang. An end is reported by WebKit; a hang is not (WKWebView
// has no public sign of it), so the keeper asks the page a trivial question every 10 s while the
// window shows (core/shell/page_heartbeat.hpp), and a page that has not answered for 30 s is
// taken for hung: its view is dropped and a new one, with a new content process, takes its place.
// Each end or hang is put to the core's recovery rule: the page comes back, or, after the third
// within a minute, the failure text takes its place in the window until View › Reload. Reload
// replaces the view too when the page has left a question unanswered for 2 s, since asking a
// stuck page to load again does nothing. The presses never depend on the page: they run in this
// process.

#import <WebKit/WebKit.h>

#import "platform/macos/shell/page_bridge.hpp"
#import "platform/macos/shell/page_policy.hpp"
#import "platform/macos/shell/page_scheme_handler.hpp"
#import "platform/macos/shell/shell_parts.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include "core/ports/platform.hpp"
#include "core/shell/page_heartbeat.hpp"
#include "core/shell/page_recovery.hpp"

// The navigation lock, which also answers the end of the page's content process and watches for
// a hung page.
@interface NVPageKeeper : NVPagePolicy
// Nil when WebKit cannot make a view. `definition` and `handleCommand` must outlive the keeper.
- (instancetype)initWithDefinition:(const nodvane::platform::ShellDefinition*)definition
                     handleCommand:(const nodvane::platform::CommandHandler*)handleCommand;
@property(nonatomic, readonly) WKWebView* view;
- (void)start;
- (void)reloadPage;
@end

namespace nodvane::platform::cocoa_shell {
namespace {

// The views hold their delegates weakly, and their configurations the scheme handler; these
// keep both for the life of the process (the program has one page).
NVPageKeeper* page_keeper = nil;
NVPageSchemeHandler* scheme_handler = nil;

}  // namespace
}  // namespace nodvane::platform::cocoa_shell

@implementation NVPageKeeper {
  const nodvane::platform::ShellDefinition* _definition;
  const nodvane::platform::CommandHandler* _handleCommand;
  nodvane::PageRecovery _rule;
  nodvane::PageHeartbeat _heartbeat;
  // The view of the current page. It holds this keeper weakly, as its delegate; the keeper holds
  // it strongly, so that it lives on while the failure text stands in its place.
  WKWebView* _view;
  // The window, while the failure text stands in it.
  NSWindow* _window;
  NSTimer* _beats;
}

- (instancetype)initWithDefinition:(const nodvane::platform::ShellDefinition*)definition
                     handleCommand:(const nodvane::platform::CommandHandler*)handleCommand {
  if ((self = [super init])) {
    _definition = definition;
    _handleCommand = handleCommand;
    _view = [self makeView];
    if (_view == nil) {
      return nil;
    }
  }
  return self;
}

- (WKWebView*)view {
  return _view;
}

// A view with the app's scheme, the bridge, the navigation lock and no new windows. Each view
// gets a website data store of its own (in memory, like every one here): a content process serves
// one data store, so a new view never inherits the process of the view it replaces.
- (WKWebView*)makeView {
  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  configuration.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];
  [configuration
      setURLSchemeHandler:nodvane::platform::cocoa_shell::scheme_handler
             forURLScheme:[NSString stringWithUTF8String:std::string(nodvane::platform::kAppScheme)
                                                             .c_str()]];
  configuration.preferences.javaScriptCanOpenWindowsAutomatically = NO;
  [[[NVPageBridge alloc] initWithCommandHandler:_handleCommand]
      installInto:configuration.userContentController];

  WKWebView* view = [[WKWebView alloc] initWithFrame:NSZeroRect configuration:configuration];
  if (view == nil) {
    return nil;
  }
  view.navigationDelegate = self;
  view.UIDelegate = self;
  view.allowsBackForwardNavigationGestures = NO;
  view.allowsMagnification = NO;
#if !defined(NDEBUG) && defined(__MAC_13_3)
  if (@available(macOS 13.3, *)) {
    view.inspectable = YES;
  }
#endif
  return view;
}

- (void)loadPage {
  _heartbeat.page_started();
  const std::string entry =
      std::string(nodvane::platform::kAppOrigin) + _definition->window.entry_path;
  NSURL* url = [NSURL URLWithString:[NSString stringWithUTF8String:entry.c_str()]];
  [_view loadRequest:[NSURLRequest requestWithURL:url]];
}

- (void)start {
  [self loadPage];
  // The timer runs in the default mode only: while a menu or a live resize holds the main
  // thread, neither questions nor judgements are made, and the heartbeat's tick count keeps such
  // a pause from being taken for a hung page.
  const double seconds = std::chrono::duration<double>(nodvane::PageHeartbeat::kInterval).count();
  __weak NVPageKeeper* weakSelf = self;
  _beats = [NSTimer scheduledTimerWithTimeInterval:seconds
                                           repeats:YES
                                             block:^(NSTimer* timer) {
                                               (void)timer;
                                               [weakSelf beat];
                                             }];
  _beats.tolerance = 1;
}

- (BOOL)pageVisible {
  NSWindow* window = _view.window;
  return window != nil && _window == nil && !window.miniaturized &&
         (window.occlusionState & NSWindowOcclusionStateVisible) != 0;
}

- (void)beat {
  const nodvane::HeartbeatAction action =
      _heartbeat.tick(nodvane::platform::monotonic_now(), [self pageVisible]);
  switch (action.step) {
    case nodvane::HeartbeatStep::send:
      [self ask:action.beat];
      break;
    case nodvane::HeartbeatStep::replace_page:
      [self pageStoppedAnswering];
      break;
    case nodvane::HeartbeatStep::wait:
      break;
  }
}

// Any answer counts, an error included: the content process took the question. A hung process
// never answers. The answer of a view dropped since is a beat of an earlier page, which the
// heartbeat no longer waits for.
- (void)ask:(std::uint64_t)beat {
  __weak NVPageKeeper* weakSelf = self;
  [_view evaluateJavaScript:@"0"
          completionHandler:^(id result, NSError* error) {
            (void)result;
            (void)error;
            [weakSelf answered:beat];
          }];
}

- (void)answered:(std::uint64_t)beat {
  _heartbeat.answered(beat);
}

// The view is dropped and a new one, not yet loaded, takes its place as the keeper's view (and in
// the window when it stood there). The dropped view no longer reports to the keeper.
- (void)replaceView {
  WKWebView* fresh = [self makeView];
  if (fresh == nil) {
    return;  // WebKit cannot make one now: the old view stays, and the next hang tries again
  }
  WKWebView* dropped = _view;
  dropped.navigationDelegate = nil;
  dropped.UIDelegate = nil;
  [dropped stopLoading];
  _view = fresh;
  _heartbeat.page_started();
  NSWindow* window = dropped.window;
  if (window != nil && window.contentView == dropped) {
    fresh.frame = dropped.frame;
    window.contentView = fresh;
    [window makeFirstResponder:fresh];
  }
}

- (void)showFailureInWindow:(NSWindow*)window frame:(NSRect)frame {
  if (_window != nil || window == nil) {
    return;  // the failure text stands already, or there is no window to show it in
  }
  _window = window;
  window.contentView = nodvane::platform::cocoa_shell::create_failure_view(
      nodvane::page_stopped_text(_definition->program_name), _definition->window, frame);
}

- (void)pageStoppedAnswering {
  NSWindow* window = _view.window;
  const NSRect frame = _view.frame;
  const bool again =
      _rule.page_stopped(nodvane::platform::monotonic_now()) == nodvane::PageRecoveryStep::reload;
  [self replaceView];
  if (again) {
    [self loadPage];
  } else {
    [self showFailureInWindow:window frame:frame];
  }
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  if (webView != _view) {
    return;
  }
  if (_rule.page_stopped(nodvane::platform::monotonic_now()) == nodvane::PageRecoveryStep::reload) {
    [self loadPage];
    return;
  }
  [self showFailureInWindow:webView.window frame:webView.frame];
}

- (void)reloadPage {
  _rule.reset();
  if (_window != nil) {
    _view.frame = _window.contentView.frame;
    _window.contentView = _view;
    [_window makeFirstResponder:_view];
    _window = nil;
  } else if (_heartbeat.unresponsive(nodvane::platform::monotonic_now())) {
    [self replaceView];
  }
  [self loadPage];
  // A page that hung since its last answer takes the load without a word; this question tells,
  // and a second Reload two seconds later then replaces the view.
  [self ask:_heartbeat.probe(nodvane::platform::monotonic_now())];
}

@end

namespace nodvane::platform::cocoa_shell {

void reload_page() {
  [page_keeper reloadPage];
}

WKWebView* create_page_view(const ShellDefinition& definition,
                            const CommandHandler& handle_command) {
  scheme_handler = [[NVPageSchemeHandler alloc] initWithDefinition:&definition];
  page_keeper = [[NVPageKeeper alloc] initWithDefinition:&definition handleCommand:&handle_command];
  return page_keeper.view;
}

void start_page() {
  [page_keeper start];
}

}  // namespace nodvane::platform::cocoa_shell
