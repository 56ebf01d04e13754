// The app's scheme: every nodvane:// request answered from the page compiled into the program,
// with the response the Linux host sends (status, Content-Type, the content security policy,
// nosniff). Needs Foundation and WebKit. It answers each task at once, on the main thread, from
// memory, so a task is never still running when WebKit asks to stop it; it reads nothing from
// disk and opens no connection.

#import "platform/macos/shell/page_scheme_handler.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "core/shell/page_response.hpp"

namespace {

NSString* text(const std::string& value) {
  NSString* converted = [NSString stringWithUTF8String:value.c_str()];
  return converted != nil ? converted : @"";
}

}  // namespace

@implementation NVPageSchemeHandler {
  const nodvane::platform::ShellDefinition* _definition;
}

- (instancetype)initWithDefinition:(const nodvane::platform::ShellDefinition*)definition {
  if ((self = [super init])) {
    _definition = definition;
  }
  return self;
}

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
  (void)webView;
  NSURL* url = task.request.URL;
  if (url == nil) {
    [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain
                                               code:NSURLErrorBadURL
                                           userInfo:nil]];
    return;
  }
  // The URL as WebKit canonicalised it; its path is taken undecoded, as the Linux host does.
  const char* absolute = url.absoluteString.UTF8String;
  const std::optional<std::string_view> uri =
      absolute != nullptr ? std::optional<std::string_view>(absolute) : std::nullopt;
  const std::optional<std::string_view> path = uri ? nodvane::app_uri_path(*uri) : std::nullopt;
  const nodvane::PageResponse response =
      nodvane::page_response(_definition->assets, _definition->content_security_policy, uri, path);

  NSMutableDictionary<NSString*, NSString*>* headers = [NSMutableDictionary dictionary];
  for (const auto& [name, value] : response.headers) {
    headers[text(name)] = text(value);
  }
  headers[@"Content-Length"] = [NSString stringWithFormat:@"%zu", response.body.size()];
  NSHTTPURLResponse* head = [[NSHTTPURLResponse alloc] initWithURL:url
                                                        statusCode:response.status
                                                       HTTPVersion:@"HTTP/1.1"
                                                      headerFields:headers];
  [task didReceiveResponse:head];
  [task didReceiveData:[NSData dataWithBytes:response.body.data() length:response.body.size()]];
  [task didFinish];
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
  // Every task has finished before startURLSchemeTask returned.
  (void)webView;
  (void)task;
}

@end
