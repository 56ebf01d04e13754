#pragma once

#import <WebKit/WebKit.h>

// Keeps the web view on the app's own origin: no navigation elsewhere, no new windows, no
// downloads.
@interface NVPagePolicy : NSObject <WKNavigationDelegate, WKUIDelegate>
@end
