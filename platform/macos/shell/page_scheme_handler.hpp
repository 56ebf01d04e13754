#pragma once

#import <WebKit/WebKit.h>

#include "core/ports/shell_host.hpp"

// Serves nodvane://localhost/ from the page compiled into the program.
@interface NVPageSchemeHandler : NSObject <WKURLSchemeHandler>
// `definition` must outlive the handler.
- (instancetype)initWithDefinition:(const nodvane::platform::ShellDefinition*)definition;
@end
