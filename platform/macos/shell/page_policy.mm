// The web view's navigation lock. Needs Foundation and WebKit. It allows only the app's origin
// (nodvane://localhost), opens no windows (links with a target, window.open) and shows nothing it
// cannot display (no downloads). It does not trim the page's context menu, and leaves the end of
// WebKit's content process to the page's keeper (page_view.mm).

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
