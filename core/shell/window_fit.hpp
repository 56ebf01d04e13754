#pragma once

// The window's first inner size on a screen that may be smaller than the defined one: a MacBook's
// 900-point screen, less the menu bar, the Dock and the title bar, leaves less than the page's 880
// points of height, and a window opened taller than that hides its bottom edge (with the resize
// corner) under the Dock or off the screen. Where the defined size fits it is kept; where it does
// not, each side takes what there is, but never less than the window's minimum (the screen is
// then too small, and the system places the window as best it can).
//
// Portable: the macOS shell passes in the screen's visible area less the window's frame, in points.

namespace nodvane {

struct WindowSize {
  double width = 0;
  double height = 0;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

WindowSize fit_inner_size(WindowSize defined, WindowSize minimum, WindowSize available);

}  // namespace nodvane
