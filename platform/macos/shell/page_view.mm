// The web view that shows the page. Needs WebKit (macOS 11 for the reply-capable bridge and
// content worlds). Its website data lives in memory only; developer tools are offered only in
// debug builds (and only where macOS has the inspectable switch, 13.3 and later).

#import <WebKit/WebKit.h>

#import "platform/macos/shell/page_bridge.hpp"
#import "platform/macos/shell/page_policy.hpp"
#import "platform/macos/shell/page_scheme_handler.hpp"
#import "platform/macos/shell/shell_parts.hpp"

#include <string>

namespace nodvane::platform::cocoa_shell {
namespace {

// The view holds its delegates weakly; these keep them, and the scheme handler, for the life of
// the process (the program has one view).
NVPagePolicy* page_policy = nil;
NVPageSchemeHandler* page_scheme_handler = nil;

}  // namespace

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
  page_policy = [[NVPagePolicy alloc] init];
  view.navigationDelegate = page_policy;
  view.UIDelegate = page_policy;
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
