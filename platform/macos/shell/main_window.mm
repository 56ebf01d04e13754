// The program's one window, and the plain text it shows should its page give up. Needs AppKit
// only. It stores no frame between runs (it opens centred every time, at the defined size or as
// much of it as the screen shows), has no tabs and no toolbar, and follows the system's light or
// dark appearance.

#import "platform/macos/shell/shell_parts.hpp"

#include <string>

#include "core/shell/window_fit.hpp"

namespace nodvane::platform::cocoa_shell {
namespace {

// The defined inner size, cut to what the main screen shows outside the menu bar and the Dock,
// less the window's own title bar. Without a screen (none attached yet) the defined size stands.
NSSize first_inner_size(const WindowDefinition& spec, NSWindowStyleMask style) {
  const WindowSize defined{static_cast<double>(spec.inner_width),
                           static_cast<double>(spec.inner_height)};
  NSScreen* screen = NSScreen.mainScreen;
  if (screen == nil) {
    return NSMakeSize(defined.width, defined.height);
  }
  const NSRect visible = screen.visibleFrame;
  const NSRect frame_of_nothing = [NSWindow frameRectForContentRect:NSZeroRect styleMask:style];
  const WindowSize fitted = fit_inner_size(
      defined,
      {static_cast<double>(spec.min_inner_width), static_cast<double>(spec.min_inner_height)},
      {NSWidth(visible) - NSWidth(frame_of_nothing),
       NSHeight(visible) - NSHeight(frame_of_nothing)});
  return NSMakeSize(fitted.width, fitted.height);
}

}  // namespace

NSWindow* create_main_window(const WindowDefinition& spec, NSView* content) {
  NSWindowStyleMask style = NSWindowStyleMaskTitled | NSWindowStyleMaskMiniaturizable;
  if (spec.closable) {
    style |= NSWindowStyleMaskClosable;
  }
  if (spec.resizable) {
    style |= NSWindowStyleMaskResizable;
  }
  const NSSize size = first_inner_size(spec, style);
  const NSRect frame = NSMakeRect(0, 0, size.width, size.height);
  NSWindow* window = [[NSWindow alloc] initWithContentRect:frame
                                                 styleMask:style
                                                   backing:NSBackingStoreBuffered
                                                     defer:NO];
  NSString* title = [NSString stringWithUTF8String:spec.title.c_str()];
  window.title = title != nil ? title : @"";
  // Sizes are those of the content (the page's viewport), not of the frame with its title bar.
  window.contentMinSize = NSMakeSize(spec.min_inner_width, spec.min_inner_height);
  // The caller keeps the window; AppKit must not free it behind ARC's back when it closes.
  window.releasedWhenClosed = NO;
  // It opens centred at its first size every time: no frame is saved or restored.
  window.restorable = NO;
  window.tabbingMode = NSWindowTabbingModeDisallowed;
  window.collectionBehavior = NSWindowCollectionBehaviorFullScreenPrimary;
  window.contentView = content;
  if (spec.centred) {
    [window center];
  }
  return window;
}

NSView* create_failure_view(const std::string& text, const WindowDefinition& spec, NSRect frame) {
  constexpr CGFloat kMargin = 24;
  NSString* message = [NSString stringWithUTF8String:text.c_str()];
  NSTextField* label = [NSTextField wrappingLabelWithString:message != nil ? message : @""];
  label.alignment = NSTextAlignmentCenter;
  label.selectable = NO;
  // Laid out by hand rather than by constraints: its height is that of the text wrapped to the
  // window's smallest width, so it fits however the window is sized, and it stays across the
  // middle as the window grows.
  const CGFloat narrowest = spec.min_inner_width - 2 * kMargin;
  const NSSize needed = [label.cell cellSizeForBounds:NSMakeRect(0, 0, narrowest, CGFLOAT_MAX)];
  label.frame = NSMakeRect(kMargin, (NSHeight(frame) - needed.height) / 2,
                           NSWidth(frame) - 2 * kMargin, needed.height);
  label.autoresizingMask = NSViewWidthSizable | NSViewMinYMargin | NSViewMaxYMargin;

  NSView* holder = [[NSView alloc] initWithFrame:frame];
  holder.autoresizingMask = NSViewWidthSizable | NSViewHeightSizable;
  [holder addSubview:label];
  return holder;
}

}  // namespace nodvane::platform::cocoa_shell
