// Linux key synthesizer: XTest fake key events on a Display connection of its own, used only by
// the thread that created it. Needs x11 and xtst (pkg-config) and an X server with XTEST.
//
// X delivers key events by keycode, so every key is first looked up in the server's current
// keymap (unmodified or shifted level of the first group). A keysym that no keycode produces
// (Xvfb's keymap has no F13-F20, most keymaps lack many characters) is bound to a spare keycode,
// one without any symbol, and stays bound for the rest of the process: re-binding around every
// press races with the receiving application, which can read the key as "Unidentified" once the
// mapping is reverted. A keycode already bound to the keysym, for example by an earlier run that
// did not end normally, is used as it is.
//
// Restoring: the keycodes this process bound are set back to no symbol by the synthesizer's
// destructor and, because the presence loop keeps its synthesizer until the process ends, by an
// atexit handler that runs at a normal exit (return from main or exit()). The handler uses a
// connection of its own, since the synthesizer's belongs to the presence thread. A process that
// is killed leaves the binding in place; the next run finds and reuses it.
//
// No Shift is added on its own: a character that only the shifted level produces is posted with
// the plain keycode, exactly like a physical key press without Shift.

#include "platform/linux/xlib.hpp"  // first: it tames Xlib's macros

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/ports/platform.hpp"
#include "platform/linux/x11_keysyms.hpp"

namespace nodvane::platform {
namespace {

// The server's keyboard mapping as one block of keysyms, keysyms_per_keycode for each keycode.
class KeyboardMapping {
 public:
  explicit KeyboardMapping(Display* display) {
    XDisplayKeycodes(display, &min_keycode_, &max_keycode_);
    keysyms_ = XGetKeyboardMapping(display, static_cast<KeyCode>(min_keycode_),
                                   max_keycode_ - min_keycode_ + 1, &per_keycode_);
  }
  ~KeyboardMapping() {
    if (keysyms_ != nullptr) {
      XFree(keysyms_);
    }
  }
  KeyboardMapping(const KeyboardMapping&) = delete;
  KeyboardMapping& operator=(const KeyboardMapping&) = delete;

  bool valid() const { return keysyms_ != nullptr && per_keycode_ > 0; }

  // A keycode whose plain or shifted level of the first group gives the keysym; 0 when none.
  KeyCode find(KeySym keysym) const {
    const int levels = per_keycode_ < 2 ? per_keycode_ : 2;
    for (int code = min_keycode_; code <= max_keycode_; ++code) {
      for (int level = 0; level < levels; ++level) {
        if (at(code, level) == keysym) {
          return static_cast<KeyCode>(code);
        }
      }
    }
    return 0;
  }

  // The highest keycode with no symbol at all; 0 when every keycode is in use.
  KeyCode spare() const {
    for (int code = max_keycode_; code >= min_keycode_; --code) {
      bool empty = true;
      for (int level = 0; level < per_keycode_ && empty; ++level) {
        empty = at(code, level) == NoSymbol;
      }
      if (empty) {
        return static_cast<KeyCode>(code);
      }
    }
    return 0;
  }

  bool holds(KeyCode code, KeySym keysym) const {
    if (code < min_keycode_ || code > max_keycode_) {
      return false;
    }
    for (int level = 0; level < per_keycode_; ++level) {
      if (at(code, level) == keysym) {
        return true;
      }
    }
    return false;
  }

 private:
  KeySym at(int code, int level) const {
    return keysyms_[(code - min_keycode_) * per_keycode_ + level];
  }

  int min_keycode_ = 0;
  int max_keycode_ = 0;
  int per_keycode_ = 0;
  KeySym* keysyms_ = nullptr;
};

void bind_keycode(Display* display, KeyCode code, KeySym keysym) {
  KeySym symbols[] = {keysym};
  XChangeKeyboardMapping(display, code, 1, symbols, 1);
  XSync(display, False);
}

// Gives a keycode back its empty mapping, unless someone else has re-bound it meanwhile.
void unbind_keycode(Display* display, KeyCode code, KeySym keysym) {
  if (!KeyboardMapping(display).holds(code, keysym)) {
    return;
  }
  KeySym symbols[] = {NoSymbol};
  XChangeKeyboardMapping(display, code, 1, symbols, 1);
  XSync(display, False);
}

struct Binding {
  const void* owner;
  std::string display_name;
  KeyCode code;
  KeySym keysym;
};

// The keycodes this process has bound, shared by every synthesizer and the exit handler.
// Never destroyed: the presence thread may still use it while the process runs its exit code.
struct BindingRegistry {
  std::mutex mutex;
  std::vector<Binding> bindings;
  bool exiting = false;
};

BindingRegistry& registry() {
  static auto* instance = new BindingRegistry;
  return *instance;
}

extern "C" void restore_bindings_at_exit() {
  BindingRegistry& bindings = registry();
  const std::lock_guard guard(bindings.mutex);
  bindings.exiting = true;
  for (const Binding& binding : bindings.bindings) {
    Display* display = XOpenDisplay(binding.display_name.c_str());
    if (display == nullptr) {
      continue;
    }
    unbind_keycode(display, binding.code, binding.keysym);
    XCloseDisplay(display);
  }
  bindings.bindings.clear();
}

class XTestKeySynthesizer final : public KeySynthesizer {
 public:
  explicit XTestKeySynthesizer(Display* display)
      : display_(display), display_name_(DisplayString(display)) {}

  ~XTestKeySynthesizer() override {
    {
      BindingRegistry& bindings = registry();
      const std::lock_guard guard(bindings.mutex);
      std::erase_if(bindings.bindings, [&](const Binding& binding) {
        if (binding.owner != this) {
          return false;
        }
        unbind_keycode(display_, binding.code, binding.keysym);
        return true;
      });
    }
    XCloseDisplay(display_);
  }

  XTestKeySynthesizer(const XTestKeySynthesizer&) = delete;
  XTestKeySynthesizer& operator=(const XTestKeySynthesizer&) = delete;

  Status press(const SynthKey& key) override {
    const Result<KeyCode> code = keycode_for(key);
    if (!code) {
      return code.error();
    }
    return send(code.value(), true);
  }

  Status release(const SynthKey& key) override {
    const Result<KeyCode> code = keycode_for(key);
    if (!code) {
      return code.error();
    }
    return send(code.value(), false);
  }

  Status click(const SynthKey& key) override {
    const Result<KeyCode> code = keycode_for(key);
    if (!code) {
      return code.error();
    }
    const Status down = send(code.value(), true);
    const Status up = send(code.value(), false);
    return down.ok() ? up : down;
  }

 private:
  Result<KeyCode> keycode_for(const SynthKey& key) {
    discard_pending_events();
    const auto keysym = static_cast<KeySym>(x11_keysym(key));
    const KeyboardMapping mapping(display_);
    if (!mapping.valid()) {
      return failure("cannot read the keyboard mapping");
    }
    if (const KeyCode code = mapping.find(keysym); code != 0) {
      return code;
    }
    BindingRegistry& bindings = registry();
    const std::lock_guard guard(bindings.mutex);
    if (bindings.exiting) {
      return failure("the process is exiting");
    }
    const KeyCode spare = mapping.spare();
    if (spare == 0) {
      return failure("no spare keycode for the key");
    }
    static std::once_flag exit_handler;
    std::call_once(exit_handler, [] { std::atexit(restore_bindings_at_exit); });
    bind_keycode(display_, spare, keysym);
    bindings.bindings.push_back(Binding{this, display_name_, spare, keysym});
    return spare;
  }

  Status send(KeyCode code, bool down) {
    const bool queued = XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime) != 0;
    XSync(display_, False);
    if (!queued) {
      return failure("cannot post the key event");
    }
    return success();
  }

  // The connection selects no events, but the server still sends MappingNotify to every client
  // whenever the keymap changes; drop them so they do not pile up in the queue. The mapping is
  // read afresh for every key anyway.
  void discard_pending_events() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  Display* display_;
  std::string display_name_;
};

}  // namespace

Result<std::unique_ptr<KeySynthesizer>> create_key_synthesizer() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return failure("cannot open the X display");
  }
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return failure("the X server has no XTEST extension");
  }
  return std::unique_ptr<KeySynthesizer>(std::make_unique<XTestKeySynthesizer>(display));
}

}  // namespace nodvane::platform
