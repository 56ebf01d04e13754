// An independent X client for the end-to-end tests of key synthesis.
//
//   key_observer watch          prints "ready", then one line per key event on any master
//                               keyboard: "<server time ms> press|release <keysym> <keycode>";
//                               stopped with SIGTERM or SIGINT, it first prints every event that
//                               happened before the signal, then exits 0
//   key_observer bound KEYSYM   prints the keycodes whose mapping holds KEYSYM (may be none)
//   key_observer bind KEYSYM    binds KEYSYM to the highest keycode without symbols, prints it
//   key_observer unbind KEYSYM  clears every keycode whose mapping holds KEYSYM
//   key_observer second-group LOWER UPPER LOWER2 UPPER2
//                               gives the key that types LOWER two groups (LOWER UPPER in the
//                               first, LOWER2 UPPER2 in the second, as a "us,ru" layout has),
//                               locks the second group, checks that both took effect and prints
//                               the keycode
//   key_observer idle           prints the X server's idle time in milliseconds, as its
//                               XScreenSaver extension counts it: the time since the last input
//                               of any client, XTEST's included
//   key_observer time           prints the X server's current time in milliseconds, the clock of
//                               the times that watch prints: a test marks a moment with it
//
// It watches XInput2 raw events on the root window, which see XTest's events whatever window
// has the focus. The keysym is read from the server at the time the event arrives, so keys bound
// to spare keycodes are named correctly. Needs x11, xi and xscrnsaver.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<int> keycodes_holding(Display* display, KeySym keysym) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  int per = 0;
  KeySym* syms =
      XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
  std::vector<int> codes;
  for (int code = min_code; code <= max_code; ++code) {
    for (int level = 0; level < per; ++level) {
      if (syms[(code - min_code) * per + level] == keysym) {
        codes.push_back(code);
        break;
      }
    }
  }
  XFree(syms);
  return codes;
}

int highest_empty_keycode(Display* display) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  int per = 0;
  KeySym* syms =
      XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
  int found = 0;
  for (int code = max_code; code >= min_code && found == 0; --code) {
    bool empty = true;
    for (int level = 0; level < per; ++level) {
      empty = empty && syms[(code - min_code) * per + level] == NoSymbol;
    }
    if (empty) {
      found = code;
    }
  }
  XFree(syms);
  return found;
}

std::string keysym_name(Display* display, int keycode) {
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &per);
  KeySym keysym = NoSymbol;
  for (int level = 0; level < per && keysym == NoSymbol; ++level) {
    keysym = syms[level];
  }
  XFree(syms);
  const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
  return name != nullptr ? name : "NoSymbol";
}

void print_key_event(Display* display, int opcode, XEvent& event) {
  if (event.type != GenericEvent || event.xcookie.extension != opcode ||
      !XGetEventData(display, &event.xcookie)) {
    return;
  }
  const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
  if (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease) {
    std::printf("%lu %s %s %d\n", static_cast<unsigned long>(raw->time),
                raw->evtype == XI_RawKeyPress ? "press" : "release",
                keysym_name(display, raw->detail).c_str(), raw->detail);
    std::fflush(stdout);
  }
  XFreeEventData(display, &event.xcookie);
}

void print_queued_key_events(Display* display, int opcode) {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    print_key_event(display, opcode, event);
  }
}

// A test stops the observer as soon as the keys it waits for have been pressed, and those events
// may still be on their way: in the server's output to this client, or in this process while it
// has not been scheduled. So the stop signal is read as a request, not obeyed at once: one round
// trip to the server brings in every event it sent before it, and all of them are printed. A test
// that waits for the observer's exit therefore sees every key pressed before it asked, on any load.
int watch(Display* display) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  if (sigprocmask(SIG_BLOCK, &stop_signals, nullptr) != 0) {
    std::perror("key_observer: sigprocmask");
    return 1;
  }
  const int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::perror("key_observer: signalfd");
    return 1;
  }

  int opcode = 0;
  int event_base = 0;
  int error_base = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base)) {
    std::fprintf(stderr, "key_observer: no XInput extension\n");
    return 1;
  }
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success) {
    std::fprintf(stderr, "key_observer: XInput 2.2 missing\n");
    return 1;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    print_queued_key_events(display, opcode);
    pollfd watched[] = {{ConnectionNumber(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      continue;  // interrupted; look again
    }
    if ((watched[1].revents & POLLIN) != 0) {
      XSync(display, False);
      print_queued_key_events(display, opcode);
      return 0;
    }
  }
}

KeySym symbol_at(Display* display, int keycode, int group, int level) {
  XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb == nullptr) {
    return NoSymbol;
  }
  KeySym symbol = NoSymbol;
  if (XkbKeyNumGroups(xkb, keycode) > group && XkbKeyGroupWidth(xkb, keycode, group) > level) {
    symbol = XkbKeySymEntry(xkb, keycode, level, group);
  }
  XkbFreeKeyboard(xkb, 0, True);
  return symbol;
}

// The keymap tools leave Xvfb's keymap as it is, so the layout is set here through the core
// protocol (four symbols: both levels of two groups) and XKB's group lock.
int set_second_group(Display* display, char** names) {
  KeySym symbols[4];
  for (int i = 0; i < 4; ++i) {
    symbols[i] = XStringToKeysym(names[i]);
    if (symbols[i] == NoSymbol) {
      std::fprintf(stderr, "key_observer: unknown keysym %s\n", names[i]);
      return 2;
    }
  }
  const int code = XKeysymToKeycode(display, symbols[0]);
  if (code == 0) {
    std::fprintf(stderr, "key_observer: no key types %s\n", names[0]);
    return 1;
  }
  XChangeKeyboardMapping(display, code, 4, symbols, 1);
  XSync(display, False);
  XkbLockGroup(display, XkbUseCoreKbd, 1);
  XSync(display, False);

  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success || state.group != 1 ||
      state.locked_group != 1) {
    std::fprintf(stderr, "key_observer: the second group is not locked (group %d)\n",
                 static_cast<int>(state.group));
    return 1;
  }
  for (int i = 0; i < 4; ++i) {
    if (symbol_at(display, code, i / 2, i % 2) != symbols[i]) {
      std::fprintf(stderr, "key_observer: keycode %d does not give %s in group %d level %d\n", code,
                   names[i], i / 2 + 1, i % 2 + 1);
      return 1;
    }
  }
  std::printf("%d\n", code);
  return 0;
}

int print_idle_time(Display* display) {
  int event_base = 0;
  int error_base = 0;
  if (XScreenSaverQueryExtension(display, &event_base, &error_base) == 0) {
    std::fprintf(stderr, "key_observer: no XScreenSaver extension\n");
    return 1;
  }
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr || XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) == 0) {
    std::fprintf(stderr, "key_observer: the server gave no idle time\n");
    XFree(info);
    return 1;
  }
  std::printf("%lu\n", info->idle);
  XFree(info);
  return 0;
}

// The core protocol has no request for the time: a property change on a window of our own comes
// back as an event that carries the server's time of the change.
int print_server_time(Display* display) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  const Atom mark = XInternAtom(display, "NODVANE_TEST_TIME_MARK", False);
  XChangeProperty(display, window, mark, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent event;
  do {
    XWindowEvent(display, window, PropertyChangeMask, &event);
  } while (event.type != PropertyNotify || event.xproperty.atom != mark);
  std::printf("%lu\n", static_cast<unsigned long>(event.xproperty.time));
  XDestroyWindow(display, window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: key_observer watch | idle | time | bound KEYSYM | bind KEYSYM |\n"
                 "       unbind KEYSYM | second-group LOWER UPPER LOWER2 UPPER2\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "key_observer: cannot open the display\n");
    return 1;
  }
  const std::string mode = argv[1];
  if (mode == "watch") {
    return watch(display);
  }
  if (mode == "time") {
    const int status = print_server_time(display);
    XCloseDisplay(display);
    return status;
  }
  if (mode == "idle") {
    const int status = print_idle_time(display);
    XCloseDisplay(display);
    return status;
  }
  if (mode == "second-group") {
    if (argc != 6) {
      return 2;
    }
    const int status = set_second_group(display, argv + 2);
    XCloseDisplay(display);
    return status;
  }
  if (argc < 3) {
    return 2;
  }
  const KeySym keysym = XStringToKeysym(argv[2]);
  if (keysym == NoSymbol) {
    std::fprintf(stderr, "key_observer: unknown keysym %s\n", argv[2]);
    return 2;
  }
  if (mode == "bound") {
    for (int code : keycodes_holding(display, keysym)) {
      std::printf("%d\n", code);
    }
  } else if (mode == "bind") {
    const int code = highest_empty_keycode(display);
    if (code == 0) {
      return 1;
    }
    KeySym syms[] = {keysym};
    XChangeKeyboardMapping(display, code, 1, syms, 1);
    XSync(display, False);
    std::printf("%d\n", code);
  } else if (mode == "unbind") {
    for (int code : keycodes_holding(display, keysym)) {
      KeySym syms[] = {NoSymbol};
      XChangeKeyboardMapping(display, code, 1, syms, 1);
    }
    XSync(display, False);
  } else {
    return 2;
  }
  XCloseDisplay(display);
  return 0;
}
