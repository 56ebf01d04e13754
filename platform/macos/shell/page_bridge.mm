// The page's bridge on macOS: a user script at document start defines window.nodvane.invoke in
// the page's content world, and a reply-capable script message handler (macOS 11) answers its
// calls on the main thread, one at a time, in arrival order. Needs Foundation and WebKit. The
// handler checks the calling frame's security origin itself: a page of any other origin gets a
// refusal, never a command. Answers are the same JSON texts as on Linux.

#import "platform/macos/shell/page_bridge.hpp"

#include <initializer_list>
#include <string>

#include "core/shell/bridge_script.hpp"
#include "core/shell/default_key_script.hpp"
#include "core/shell/page_call.hpp"

namespace {

NSString* const kChannel = @"nodvane";

// The call travels as one JSON text, so that numbers and booleans reach the core exactly as the
// page wrote them (Foundation would turn them into NSNumber). Every answer is one JSON text too,
// {"ok": value} or {"err": text}: a failed command rejects with exactly its error string. The
// script is the one every host injects (core/shell/bridge_script.hpp): arguments JSON cannot carry,
// or nested deeper than the settings readers accept, are sent as the reason alone.

bool from_app_origin(WKScriptMessage* message) {
  WKSecurityOrigin* origin = message.frameInfo.securityOrigin;
  if (origin == nil) {
    return false;
  }
  const char* scheme = origin.protocol.UTF8String;
  const char* host = origin.host.UTF8String;
  return scheme != nullptr && host != nullptr &&
         nodvane::platform::is_app_origin(scheme, host, static_cast<long>(origin.port));
}

}  // namespace

@implementation NVPageBridge {
  const nodvane::platform::CommandHandler* _handleCommand;
}

- (instancetype)initWithCommandHandler:(const nodvane::platform::CommandHandler*)handleCommand {
  if ((self = [super init])) {
    _handleCommand = handleCommand;
  }
  return self;
}

- (void)installInto:(WKUserContentController*)controller {
  // The bridge, then the system's default key on the root element for Reset and the page's texts.
  for (const std::string& source :
       {std::string(nodvane::platform::kBridgeScript), nodvane::platform::default_key_script()}) {
    WKUserScript* script =
        [[WKUserScript alloc] initWithSource:@(source.c_str())
                               injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                            forMainFrameOnly:YES
                              inContentWorld:WKContentWorld.pageWorld];
    [controller addUserScript:script];
  }
  [controller addScriptMessageHandlerWithReply:self
                                  contentWorld:WKContentWorld.pageWorld
                                          name:kChannel];
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id _Nullable reply, NSString* _Nullable error))reply {
  (void)controller;
  std::string answer;
  if (!from_app_origin(message)) {
    answer = nodvane::refuse_page_call();
  } else {
    // Anything but a string (or a string that is not UTF-8) is not a call of the page script.
    id body = message.body;
    const char* call =
        [body isKindOfClass:[NSString class]] ? [(NSString*)body UTF8String] : nullptr;
    answer = nodvane::answer_page_call(*_handleCommand, call != nullptr ? call : "");
  }
  NSString* text = [NSString stringWithUTF8String:answer.c_str()];
  reply(text != nil ? text : @"{\"err\":\"invalid answer\"}", nil);
}

@end
