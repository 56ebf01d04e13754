// The web view that shows the page, and what keeps the page alive. Needs WebKit (macOS 11 for
// the reply-capable bridge and content worlds). Its website data lives in memory only; developer
// tools are offered only in debug builds (and only where macOS has the inspectable switch, 13.3
// and later).
//
// The page runs in WebKit's content process, which can end under the running program (a crash,
// the system reclaiming memory). Each end is put to the core's recovery rule: the page is loaded
// again, or, after the third end within a minute, the failure text takes its place in the window
// until View › Reload. WKWebView has no public way to tell that its page has hung, so a hung page
// is left to the person's Reload. The presses never depend on the page: they run in this process.

#import <WebKit/WebKit.h>

#import "platform/macos/shell/page_bridge.hpp"
#import "platform/macos/shell/page_policy.hpp"
#import "platform/macos/shell/page_scheme_handler.hpp"
#import "platform/macos/shell/shell_parts.hpp"

#include <string>

#include "core/ports/platform.hpp"
#include "core/shell/page_recovery.hpp"

// The navigation lock, which also answers the end of the page's content process.
@interface NVPageKeeper : NVPagePolicy
- (instancetype)initWithDefinition:(const nodvane::platform::ShellDefinition*)definition
                              view:(WKWebView*)view;
- (void)reloadPage;
@end

@implementation NVPageKeeper {
  const nodvane::platform::ShellDefinition* _definition;
  nodvane::PageRecovery _rule;
  // The one view. It holds this keeper weakly, as its delegate; the keeper holds it strongly, so
  // that it lives on while the failure text stands in its place.
  WKWebView* _view;
  // The window, while the failure text stands in it.
  NSWindow* _window;
}

- (instancetype)initWithDefinition:(const nodvane::platform::ShellDefinition*)definition
                              view:(WKWebView*)view {
  if ((self = [super init])) {
    _definition = definition;
    _view = view;
  }
  return self;
}

- (void)loadPage {
  const std::string entry =
      std::string(nodvane::platform::kAppOrigin) + _definition->window.entry_path;
  NSURL* url = [NSURL URLWithString:[NSString stringWithUTF8String:entry.c_str()]];
  [_view loadRequest:[NSURLRequest requestWithURL:url]];
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  if (_rule.page_stopped(nodvane::platform::monotonic_now()) == nodvane::PageRecoveryStep::reload) {
    [self loadPage];
    return;
  }
  NSWindow* window = webView.window;
  if (_window != nil || window == nil) {
    return;  // the failure text stands already, or there is no window to show it in
  }
  _window = window;
  window.contentView = nodvane::platform::cocoa_shell::create_failure_view(
      nodvane::page_stopped_text(_definition->program_name), _definition->window, webView.frame);
}

- (void)reloadPage {
  _rule.reset();
  if (_window != nil) {
    _window.contentView = _view;
    [_window makeFirstResponder:_view];
    _window = nil;
  }
  [self loadPage];
}

@end

namespace nodvane::platform::cocoa_shell {
namespace {

// The view holds its delegates weakly; these keep them, and the scheme handler, for the life of
// the process (the program has one view).
NVPageKeeper* page_keeper = nil;
NVPageSchemeHandler* page_scheme_handler = nil;

}  // namespace

void reload_page() {
  [page_keeper reloadPage];
}

WKWebView* create_page_view(const ShellDefinition& definition,
                            const CommandHandler& handle_command) {
  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  configuration.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];
  page_scheme_handler = [[NVPageSchemeHandler alloc] initWithDefinition:&definition];
  [configuration
      setURLSchemeHandler:page_scheme_handler
             forURLScheme:[NSString stringWithUTF8String:std::string(kAppScheme).c_str()]];
  configuration.preferences.javaScriptCanOpenWindowsAutomatically = NO;
  [[[NVPageBridge alloc] initWithCommandHandler:&handle_command]
      installInto:configuration.userContentController];

  WKWebView* view = [[WKWebView alloc] initWithFrame:NSZeroRect configuration:configuration];
  if (view == nil) {
    return nil;
  }
  page_keeper = [[NVPageKeeper alloc] initWithDefinition:&definition view:view];
  view.navigationDelegate = page_keeper;
  view.UIDelegate = page_keeper;
  view.allowsBackForwardNavigationGestures = NO;
  view.allowsMagnification = NO;
#if !defined(NDEBUG) && defined(__MAC_13_3)
  if (@available(macOS 13.3, *)) {
    view.inspectable = YES;
  }
#endif
  return view;
}

}  // namespace nodvane::platform::cocoa_shell
