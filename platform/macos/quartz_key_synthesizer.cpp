// macOS key synthesizer: Quartz keyboard events from a private event source, posted at the HID
// event tap so that they reach whichever application has the focus. Needs ApplicationServices
// (CoreGraphics events, HIServices' Accessibility trust) and Carbon (the kVK_ key codes and the
// keyboard layout). It does not add Shift for characters that only a shifted key types, types
// nothing for a character that no key of the current layout types, and never retries an event.
// Events are made and posted on the main thread, which the Text Input Sources layer requires.
// Its events hold back none of the person's own input (no local-event suppression).

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/ports/platform.hpp"
#include "core/presence/quartz_keys.hpp"
#include "platform/macos/keyboard_layout.hpp"
#include "platform/macos/main_thread.hpp"

namespace nodvane::platform {
namespace {

using quartz::virtual_key_code;

// The portable table and flags must be the SDK's own numbers.
static_assert(quartz::kShiftFlag == kCGEventFlagMaskShift);
static_assert(quartz::kControlFlag == kCGEventFlagMaskControl);
static_assert(quartz::kAlternateFlag == kCGEventFlagMaskAlternate);
static_assert(quartz::kCommandFlag == kCGEventFlagMaskCommand);
static_assert(virtual_key_code(NamedKey::F1) == kVK_F1);
static_assert(virtual_key_code(NamedKey::F2) == kVK_F2);
static_assert(virtual_key_code(NamedKey::F3) == kVK_F3);
static_assert(virtual_key_code(NamedKey::F4) == kVK_F4);
static_assert(virtual_key_code(NamedKey::F5) == kVK_F5);
static_assert(virtual_key_code(NamedKey::F6) == kVK_F6);
static_assert(virtual_key_code(NamedKey::F7) == kVK_F7);
static_assert(virtual_key_code(NamedKey::F8) == kVK_F8);
static_assert(virtual_key_code(NamedKey::F9) == kVK_F9);
static_assert(virtual_key_code(NamedKey::F10) == kVK_F10);
static_assert(virtual_key_code(NamedKey::F11) == kVK_F11);
static_assert(virtual_key_code(NamedKey::F12) == kVK_F12);
static_assert(virtual_key_code(NamedKey::F13) == kVK_F13);
static_assert(virtual_key_code(NamedKey::F14) == kVK_F14);
static_assert(virtual_key_code(NamedKey::F15) == kVK_F15);
static_assert(virtual_key_code(NamedKey::F16) == kVK_F16);
static_assert(virtual_key_code(NamedKey::F17) == kVK_F17);
static_assert(virtual_key_code(NamedKey::F18) == kVK_F18);
static_assert(virtual_key_code(NamedKey::F19) == kVK_F19);
static_assert(virtual_key_code(NamedKey::F20) == kVK_F20);
static_assert(virtual_key_code(NamedKey::Option) == kVK_Option);
static_assert(virtual_key_code(NamedKey::Control) == kVK_Control);
static_assert(virtual_key_code(NamedKey::Command) == kVK_Command);
static_assert(virtual_key_code(NamedKey::Shift) == kVK_Shift);
static_assert(virtual_key_code(NamedKey::Space) == kVK_Space);
static_assert(virtual_key_code(NamedKey::Return) == kVK_Return);
static_assert(virtual_key_code(NamedKey::Tab) == kVK_Tab);
static_assert(virtual_key_code(NamedKey::Escape) == kVK_Escape);
static_assert(virtual_key_code(NamedKey::Backspace) == kVK_Delete);
static_assert(virtual_key_code(NamedKey::Up) == kVK_UpArrow);
static_assert(virtual_key_code(NamedKey::Down) == kVK_DownArrow);
static_assert(virtual_key_code(NamedKey::Left) == kVK_LeftArrow);
static_assert(virtual_key_code(NamedKey::Right) == kVK_RightArrow);

// The keyboard's state, used only on the main thread: the event source and what is held down.
// Owned jointly by the synthesizer and any task still queued, so that a task that runs after the
// presence loop stopped waiting for it finds everything in place.
class QuartzKeyboard {
 public:
  explicit QuartzKeyboard(CGEventSourceRef source) : source_(source) {}
  ~QuartzKeyboard() { CFRelease(source_); }
  QuartzKeyboard(const QuartzKeyboard&) = delete;
  QuartzKeyboard& operator=(const QuartzKeyboard&) = delete;

  Status press(const SynthKey& key) {
    const Result<CGKeyCode> code = code_for(key);
    if (!code) {
      return code.error();
    }
    const Status posted = post(key, code.value(), true);
    if (posted.ok()) {
      remember_held_character(key, code.value());
    }
    return posted;
  }

  Status release(const SynthKey& key) {
    // A character key goes up with the code it went down with, even if the layout changed.
    const std::optional<Result<CGKeyCode>> held = held_character_code(key);
    const Result<CGKeyCode> code = held ? *held : code_for(key);
    if (!code) {
      return code.error();
    }
    forget_held_character(key);
    return post(key, code.value(), false);
  }

  Status click(const SynthKey& key) {
    const Result<CGKeyCode> code = code_for(key);
    if (!code) {
      return code.error();
    }
    const Status down = post(key, code.value(), true);
    const Status up = post(key, code.value(), false);
    return down.ok() ? up : down;
  }

 private:
  static Result<CGKeyCode> code_for(const SynthKey& key) {
    if (const auto* named = std::get_if<NamedKey>(&key.value)) {
      return static_cast<CGKeyCode>(virtual_key_code(*named));
    }
    const std::optional<quartz::KeyCode> code =
        current_layout_key_code(std::get<char32_t>(key.value));
    if (!code) {
      return failure("no key of the current keyboard layout types this character");
    }
    return static_cast<CGKeyCode>(*code);
  }

  Status post(const SynthKey& key, CGKeyCode code, bool down) {
    CGEventRef event = CGEventCreateKeyboardEvent(source_, code, down);
    if (event == nullptr) {
      return failure("cannot create the key event");
    }
    CGEventSetFlags(event, static_cast<CGEventFlags>(quartz::with_modifiers(
                               CGEventGetFlags(event), held_.flags_for(key, down))));
    CGEventPost(kCGHIDEventTap, event);
    CFRelease(event);
    held_.record(key, down);
    return success();
  }

  std::optional<Result<CGKeyCode>> held_character_code(const SynthKey& key) const {
    const auto* character = std::get_if<char32_t>(&key.value);
    if (character == nullptr) {
      return std::nullopt;
    }
    const auto found = held_characters_.find(*character);
    if (found == held_characters_.end()) {
      return std::nullopt;
    }
    return Result<CGKeyCode>(found->second);
  }

  void remember_held_character(const SynthKey& key, CGKeyCode code) {
    if (const auto* character = std::get_if<char32_t>(&key.value)) {
      held_characters_[*character] = code;
    }
  }

  void forget_held_character(const SynthKey& key) {
    if (const auto* character = std::get_if<char32_t>(&key.value)) {
      held_characters_.erase(*character);
    }
  }

  CGEventSourceRef source_;
  quartz::HeldModifiers held_;
  std::map<char32_t, CGKeyCode> held_characters_;
};

// Apple's documents disagree on whether the person's own keys and mouse are held back for a
// while (0.25 s by default) after each event this source posts. A press lands at a moment the
// program does not choose, often while the person is about to type, so no interval and, should
// the system still suppress, every local event let through.
void let_person_type_through(CGEventSourceRef source) {
  CGEventSourceSetLocalEventsSuppressionInterval(source, 0);
  for (const CGEventSuppressionState state :
       {kCGEventSuppressionStateSuppressionInterval, kCGEventSuppressionStateRemoteMouseDrag}) {
    CGEventSourceSetLocalEventsFilterDuringSuppressionState(
        source, kCGEventFilterMaskPermitAllEvents, state);
  }
}

Status timed_out() {
  return failure("the main thread did not post the key event in time");
}

// Called on the presence thread; every event is made and posted on the main thread. An event
// that did not go out in time counts as failed, and the loop goes on; if it goes out later, the
// keyboard's record of held keys still follows it.
class QuartzKeySynthesizer final : public KeySynthesizer {
 public:
  explicit QuartzKeySynthesizer(std::shared_ptr<QuartzKeyboard> keyboard)
      : keyboard_(std::move(keyboard)) {}

  Status press(const SynthKey& key) override {
    return on_main_thread<Status>([keyboard = keyboard_, key] { return keyboard->press(key); })
        .value_or(timed_out());
  }

  Status release(const SynthKey& key) override {
    return on_main_thread<Status>([keyboard = keyboard_, key] { return keyboard->release(key); })
        .value_or(timed_out());
  }

  Status click(const SynthKey& key) override {
    return on_main_thread<Status>([keyboard = keyboard_, key] { return keyboard->click(key); })
        .value_or(timed_out());
  }

 private:
  std::shared_ptr<QuartzKeyboard> keyboard_;
};

}  // namespace

Result<std::unique_ptr<KeySynthesizer>> create_key_synthesizer() {
  // Asking with the prompt option lets macOS show its own request when trust is missing.
  if (!request_input_trust()) {
    return failure("the process is not trusted for Accessibility");
  }
  // A private state: the events neither inherit nor change the physical keyboard's modifiers.
  // Made on the main thread like the events themselves.
  const std::optional<std::shared_ptr<QuartzKeyboard>> keyboard =
      on_main_thread<std::shared_ptr<QuartzKeyboard>>([]() -> std::shared_ptr<QuartzKeyboard> {
        CGEventSourceRef source = CGEventSourceCreate(kCGEventSourceStatePrivate);
        if (source == nullptr) {
          return nullptr;
        }
        let_person_type_through(source);
        return std::make_shared<QuartzKeyboard>(source);
      });
  if (!keyboard) {
    return failure("the main thread did not make the keyboard event source in time");
  }
  if (*keyboard == nullptr) {
    return failure("cannot create a keyboard event source");
  }
  return std::unique_ptr<KeySynthesizer>(std::make_unique<QuartzKeySynthesizer>(*keyboard));
}

}  // namespace nodvane::platform
