// The X11 route's key synthesizer: XTest fake key events on a Display connection of its own, used
// only by the thread that created it. Needs x11 and xtst (pkg-config) and an X server with XTEST.
//
// X delivers key events by keycode, so every key is first looked up in the server's current
// keymap: the unmodified or shifted level of the keyboard's active group (with a "us,ru" layout
// and Russian active, "л" is the key that types it there). A keysym that no keycode produces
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

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/x11_input.hpp"
#include "platform/linux/x11_keysyms.hpp"

namespace nodvane::platform {
namespace {

// The server's keyboard description (key types and symbols of every group) with the keyboard's
// active group, read afresh for each key so that a layout switch is followed at once.
class KeyboardLayout {
 public:
  explicit KeyboardLayout(Display* display)
      : xkb_(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
    XkbStateRec state{};
    if (xkb_ != nullptr && XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
      group_ = state.group;
      has_state_ = true;
    }
  }
  ~KeyboardLayout() {
    if (xkb_ != nullptr) {
      XkbFreeKeyboard(xkb_, 0, True);
    }
  }
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  bool valid() const { return xkb_ != nullptr && has_state_; }

  // A keycode that gives the keysym in the active group, unmodified or with Shift; 0 when none.
  // Only the active group counts: a key found in another group would type that group's
  // character of the key instead.
  KeyCode find(KeySym keysym) const {
    for (int code = xkb_->min_key_code; code <= xkb_->max_key_code; ++code) {
      if (XkbKeyNumGroups(xkb_, code) == 0) {
        continue;
      }
      const int group = effective_group(code);
      const XkbKeyTypePtr type = XkbKeyKeyType(xkb_, code, group);
      for (const unsigned modifiers : {0U, static_cast<unsigned>(ShiftMask)}) {
        const int level = level_of(*type, modifiers);
        if (level < type->num_levels && XkbKeySymEntry(xkb_, code, level, group) == keysym) {
          return static_cast<KeyCode>(code);
        }
      }
    }
    return 0;
  }

  // The highest keycode with no symbol at all; 0 when every keycode is in use.
  KeyCode spare() const {
    for (int code = xkb_->max_key_code; code >= xkb_->min_key_code; --code) {
      if (XkbKeyNumSyms(xkb_, code) == 0 || all_empty(code)) {
        return static_cast<KeyCode>(code);
      }
    }
    return 0;
  }

  bool holds(KeyCode code, KeySym keysym) const {
    if (code < xkb_->min_key_code || code > xkb_->max_key_code) {
      return false;
    }
    const KeySym* symbols = XkbKeySymsPtr(xkb_, code);
    return std::find(symbols, symbols + XkbKeyNumSyms(xkb_, code), keysym) !=
           symbols + XkbKeyNumSyms(xkb_, code);
  }

 private:
  bool all_empty(int code) const {
    const KeySym* symbols = XkbKeySymsPtr(xkb_, code);
    return std::all_of(symbols, symbols + XkbKeyNumSyms(xkb_, code),
                       [](KeySym symbol) { return symbol == NoSymbol; });
  }

  // The group a key actually uses: a key with fewer groups than the active one brings it into
  // range by its own rule, as the server does when the key is pressed.
  int effective_group(int code) const {
    const int groups = XkbKeyNumGroups(xkb_, code);
    if (group_ < groups) {
      return group_;
    }
    const unsigned char info = XkbKeyGroupInfo(xkb_, code);
    switch (XkbOutOfRangeGroupAction(info)) {
      case XkbRedirectIntoRange: {
        const int target = XkbOutOfRangeGroupNumber(info);
        return target < groups ? target : 0;
      }
      case XkbClampIntoRange:
        return groups - 1;
      default:
        return group_ % groups;
    }
  }

  // The shift level that a key of this type is at with exactly these modifiers held.
  static int level_of(const XkbKeyTypeRec& type, unsigned modifiers) {
    const unsigned relevant = modifiers & type.mods.mask;
    for (int entry = 0; entry < type.map_count; ++entry) {
      const XkbKTMapEntryRec& mapping = type.map[entry];
      if (mapping.active && mapping.mods.mask == relevant) {
        return mapping.level;
      }
    }
    return 0;
  }

  XkbDescPtr xkb_;
  int group_ = 0;
  bool has_state_ = false;
};

void bind_keycode(Display* display, KeyCode code, KeySym keysym) {
  KeySym symbols[] = {keysym};
  XChangeKeyboardMapping(display, code, 1, symbols, 1);
  XSync(display, False);
}

// Gives a keycode back its empty mapping, unless someone else has re-bound it meanwhile.
void unbind_keycode(Display* display, KeyCode code, KeySym keysym) {
  if (!KeyboardLayout(display).holds(code, keysym)) {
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
    if (keysym == NoSymbol) {
      return failure("the key has no keysym");
    }
    const KeyboardLayout mapping(display_);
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

Result<std::unique_ptr<KeySynthesizer>> create_x11_key_synthesizer() {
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
