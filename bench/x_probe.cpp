// An independent X client for the benchmark: it sees the program as the X server does.
//
//   x_probe start TITLE X_PERCENT Y_PERCENT PROGRAM [ARGS...]
//     Starts PROGRAM itself (so the clock begins at exec, not at a shell's fork), waits for its
//     top-level window titled TITLE to be mapped, then samples one pixel of that window, at
//     X_PERCENT and Y_PERCENT of its size, until the pixel has kept its colour for three seconds.
//     The page's ground is painted when that pixel last changed: before that the window shows
//     GTK's or the web view's empty ground. Prints "<ms to mapped> <ms to first paint> <CPU ms
//     used by the program's processes until then> <rrggbb>" and stops the program with SIGTERM.
//
//   x_probe damage WINDOW SECONDS
//     Counts what is drawn into WINDOW and its subwindows (the X DAMAGE extension) for SECONDS
//     and prints "<frames per second> <pixels per second> <bounding box WxH+X+Y or none>": what
//     the program really repaints, independent of how busy the machine is.
//
//   x_probe redraws WINDOW SECONDS MIN_PIXELS
//     Prints "ready" once it watches WINDOW and its subwindows, then for SECONDS one line per
//     frame drawn there that covers at least MIN_PIXELS: the wall-clock time at which the frame
//     began, in milliseconds since the epoch (so that a script can put it beside its own clock).
//
// Needs x11 and xdamage.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The sampled pixel counts as settled once it has not changed for this long.
constexpr auto kSettled = std::chrono::seconds(3);
constexpr auto kGiveUp = std::chrono::seconds(60);
constexpr auto kSampleEvery = std::chrono::milliseconds(2);
// Damage events of one frame arrive together; a pause longer than this starts a new frame.
constexpr auto kFrameGap = std::chrono::milliseconds(4);

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Reading a pixel of a window that has just gone away is an error reply, not a fault.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

bool has_title(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) {
    return false;
  }
  const bool same = title == name;
  XFree(name);
  return same;
}

std::optional<unsigned long> pixel_at(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) {
    return std::nullopt;
  }
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

// CPU time used so far, in milliseconds, by the process and all its descendants: on a busy
// machine this says more about the cost of a start than the wall-clock time.
double tree_cpu_ms(pid_t root) {
  std::map<long, long> parent_of;
  std::map<long, long> ticks_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t after_name = stat.rfind(") ");
    if (after_name == std::string::npos) {
      continue;
    }
    std::istringstream fields(stat.substr(after_name + 2));
    std::vector<std::string> field;
    for (std::string each; fields >> each && field.size() < 15;) {
      field.push_back(each);
    }
    if (field.size() < 15) {
      continue;
    }
    const long pid = std::stol(name);
    parent_of[pid] = std::stol(field[1]);
    ticks_of[pid] = std::stol(field[11]) + std::stol(field[12]);
  }
  long ticks = 0;
  for (const auto& [pid, count] : ticks_of) {
    for (long up = pid; up > 1; up = parent_of.contains(up) ? parent_of[up] : 0) {
      if (up == root) {
        ticks += count;
        break;
      }
    }
  }
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void stop(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

int fail(pid_t child, const char* why) {
  std::fprintf(stderr, "x_probe: %s\n", why);
  if (child > 0) {
    stop(child);
  }
  return 1;
}

int time_start(Display* display, const std::string& title, int x_percent, int y_percent,
               char** command) {
  // Listening before the program starts, so its window's map cannot be missed.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const Clock::time_point exec_time = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    return fail(0, "cannot fork");
  }
  if (child == 0) {
    execvp(command[0], command);
    _exit(127);
  }

  Window window = 0;
  Clock::time_point mapped_time;
  while (window == 0) {
    if (Clock::now() - exec_time > kGiveUp) {
      return fail(child, "no window was mapped");
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      return fail(0, "the program ended before mapping its window");
    }
    while (window == 0 && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect &&
          has_title(display, event.xmap.window, title)) {
        window = event.xmap.window;
        mapped_time = Clock::now();
      }
    }
    if (window == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) {
    return fail(child, "the window went away");
  }
  const int x = attributes.width * x_percent / 100;
  const int y = attributes.height * y_percent / 100;

  std::optional<unsigned long> last;
  Clock::time_point changed_time = mapped_time;
  double cpu_at_change = 0;
  for (;;) {
    const Clock::time_point now = Clock::now();
    const std::optional<unsigned long> pixel = pixel_at(display, window, x, y);
    if (pixel != last) {
      last = pixel;
      changed_time = now;
      cpu_at_change = tree_cpu_ms(child);
    } else if (last && now - changed_time >= kSettled) {
      break;
    }
    if (now - exec_time > kGiveUp) {
      return fail(child, "the window never settled");
    }
    std::this_thread::sleep_for(kSampleEvery);
  }

  std::printf("%.0f %.0f %.0f %06lx\n", ms_between(exec_time, mapped_time),
              ms_between(exec_time, changed_time), cpu_at_change, *last & 0xffffffUL);
  std::fflush(stdout);
  stop(child);
  return 0;
}

// The window and every window below it: GTK may draw into subwindows of its own.
void collect_tree(Display* display, Window window, std::vector<Window>& into) {
  into.push_back(window);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
    return;
  }
  for (unsigned int i = 0; i < count; ++i) {
    collect_tree(display, children[i], into);
  }
  if (children != nullptr) {
    XFree(children);
  }
}

bool watch_damage(Display* display, Window window, int& event_base);

// Calls on_damage(report, starts) for each damage report that arrives within SECONDS. A report
// starts a frame when it is the first, or comes after a pause longer than kFrameGap.
template <typename OnDamage>
void follow_damage(Display* display, int event_base, double seconds, OnDamage on_damage) {
  Clock::time_point last_event;
  bool any = false;
  const Clock::time_point start = Clock::now();
  const auto length = std::chrono::duration<double>(seconds);
  while (Clock::now() - start < length) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != event_base + XDamageNotify) {
        continue;
      }
      const Clock::time_point now = Clock::now();
      const bool starts = !any || now - last_event > kFrameGap;
      any = true;
      last_event = now;
      on_damage(reinterpret_cast<const XDamageNotifyEvent&>(event), starts);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int count_damage(Display* display, Window window, double seconds) {
  int event_base = 0;
  if (!watch_damage(display, window, event_base)) {
    return fail(0, "the X server has no DAMAGE extension");
  }

  long long pixels = 0;
  long frames = 0;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  follow_damage(display, event_base, seconds, [&](const XDamageNotifyEvent& damage, bool starts) {
    if (starts) {
      ++frames;
    }
    // Rectangles are relative to the damaged drawable; put them in the top-level's frame.
    int x = damage.area.x;
    int y = damage.area.y;
    if (damage.drawable != window) {
      Window child = 0;
      XTranslateCoordinates(display, damage.drawable, window, x, y, &x, &y, &child);
    }
    const int width = damage.area.width;
    const int height = damage.area.height;
    if (pixels == 0) {
      left = x;
      top = y;
      right = x + width;
      bottom = y + height;
    } else {
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x + width);
      bottom = std::max(bottom, y + height);
    }
    pixels += static_cast<long long>(width) * height;
  });
  if (pixels == 0) {
    std::printf("%.1f 0 none\n", frames / seconds);
  } else {
    std::printf("%.1f %.0f %dx%d+%d+%d\n", frames / seconds, pixels / seconds, right - left,
                bottom - top, left, top);
  }
  return 0;
}

// Watches the window and its subwindows; drops the whole-drawable report each new damage object
// makes once, which is not the program's drawing. Returns false without the DAMAGE extension.
bool watch_damage(Display* display, Window window, int& event_base) {
  int error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    return false;
  }
  std::vector<Window> windows;
  collect_tree(display, window, windows);
  for (Window each : windows) {
    XDamageCreate(display, each, XDamageReportRawRectangles);
  }
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
  return true;
}

int time_redraws(Display* display, Window window, double seconds, long long min_pixels) {
  int event_base = 0;
  if (!watch_damage(display, window, event_base)) {
    return fail(0, "the X server has no DAMAGE extension");
  }
  std::printf("ready\n");
  std::fflush(stdout);
  long long frame_pixels = 0;
  std::chrono::system_clock::time_point frame_began;
  bool in_frame = false;
  const auto report = [&] {
    if (in_frame && frame_pixels >= min_pixels) {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(frame_began.time_since_epoch());
      std::printf("%lld\n", static_cast<long long>(ms.count()));
      std::fflush(stdout);
    }
  };
  follow_damage(display, event_base, seconds, [&](const XDamageNotifyEvent& damage, bool starts) {
    if (starts) {
      report();
      in_frame = true;
      frame_pixels = 0;
      frame_began = std::chrono::system_clock::now();
    }
    frame_pixels += static_cast<long long>(damage.area.width) * damage.area.height;
  });
  report();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool start_usage = mode == "start" && argc >= 6;
  const bool damage_usage = mode == "damage" && argc == 4;
  const bool redraws_usage = mode == "redraws" && argc == 5;
  if (!start_usage && !damage_usage && !redraws_usage) {
    std::fprintf(stderr,
                 "usage: x_probe start TITLE X_PERCENT Y_PERCENT PROGRAM [ARGS...]\n"
                 "       x_probe damage WINDOW SECONDS\n"
                 "       x_probe redraws WINDOW SECONDS MIN_PIXELS\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return fail(0, "cannot open the display");
  }
  XSetErrorHandler(ignore_x_error);
  int status = 0;
  if (start_usage) {
    status = time_start(display, argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv + 5);
  } else if (damage_usage) {
    status = count_damage(display, std::strtoul(argv[2], nullptr, 0), std::atof(argv[3]));
  } else {
    status = time_redraws(display, std::strtoul(argv[2], nullptr, 0), std::atof(argv[3]),
                          std::atoll(argv[4]));
  }
  XCloseDisplay(display);
  return status;
}
