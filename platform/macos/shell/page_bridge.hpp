#pragma once

#import <WebKit/WebKit.h>

#include "core/ports/shell_host.hpp"

// The page's `window.nodvane.invoke`: the script that defines it and the handler that answers it.
@interface NVPageBridge : NSObject <WKScriptMessageHandlerWithReply>
// `handleCommand` must outlive the bridge.
- (instancetype)initWithCommandHandler:(const nodvane::platform::CommandHandler*)handleCommand;
// Adds the script and the handler to `controller`, both in the page's own content world.
- (void)installInto:(WKUserContentController*)controller;
@end
