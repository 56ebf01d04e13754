// The web view's navigation lock. Needs Foundation and WebKit. It allows only the app's origin
// (nodvane://localhost), opens no windows (links with a target, window.open), shows nothing it
// cannot display (no downloads) and reloads the page if WebKit's content process ends. It does
// not trim the page's context menu.

#import "platform/macos/shell/page_policy.hpp"

#include "core/ports/shell_host.hpp"

@implementation NVPagePolicy

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decide {
  (void)webView;
  const char* url = action.request.URL.absoluteString.UTF8String;
  decide(url != nullptr && nodvane::platform::is_app_uri(url) ? WKNavigationActionPolicyAllow
                                                              : WKNavigationActionPolicyCancel);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)response
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decide {
  (void)webView;
  decide(response.canShowMIMEType ? WKNavigationResponsePolicyAllow
                                  : WKNavigationResponsePolicyCancel);
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  // The page is all the window shows; without this it would stay blank.
  [webView reload];
}

- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)features {
  // The program has exactly one window.
  (void)webView;
  (void)configuration;
  (void)action;
  (void)features;
  return nil;
}

@end
