// The current keyboard layout, asked which key types a character. Needs Carbon (HIToolbox's
// Text Input Sources and UCKeyTranslate). It reads the layout afresh for every
// lookup and keeps nothing; input methods without Unicode layout data (some CJK input modes)
// have no answer here, and dead-key sequences are not composed.

#include "platform/macos/keyboard_layout.hpp"

#include <Carbon/Carbon.h>

#include <string>

#include "platform/macos/main_thread.hpp"

namespace nodvane::platform {
namespace {

std::optional<std::u16string> translate(const UCKeyboardLayout* layout, quartz::KeyCode code,
                                        bool shift) {
  // UCKeyTranslate takes the Carbon modifier bits shifted down by 8 (shiftKey is bit 9).
  const UInt32 modifiers = shift ? ((shiftKey >> 8) & 0xFF) : 0;
  UInt32 dead_key_state = 0;
  UniChar characters[4];
  UniCharCount length = 0;
  const OSStatus status =
      UCKeyTranslate(layout, code, kUCKeyActionDown, modifiers, LMGetKbdType(),
                     kUCKeyTranslateNoDeadKeysMask, &dead_key_state, 4, &length, characters);
  if (status != noErr) {
    return std::nullopt;
  }
  std::u16string text;
  for (UniCharCount i = 0; i < length; ++i) {
    text.push_back(static_cast<char16_t>(characters[i]));
  }
  return text;
}

std::optional<quartz::KeyCode> look_up(char32_t character) {
  TISInputSourceRef source = TISCopyCurrentKeyboardLayoutInputSource();
  if (source == nullptr) {
    return std::nullopt;
  }
  std::optional<quartz::KeyCode> found;
  const auto data =
      static_cast<CFDataRef>(TISGetInputSourceProperty(source, kTISPropertyUnicodeKeyLayoutData));
  if (data != nullptr) {
    // The property's bytes are the layout structure itself (CFData storage is suitably aligned).
    const auto* layout =
        static_cast<const UCKeyboardLayout*>(static_cast<const void*>(CFDataGetBytePtr(data)));
    found = quartz::key_code_for_character(character, [layout](quartz::KeyCode code, bool shift) {
      return translate(layout, code, shift);
    });
  }
  CFRelease(source);
  return found;
}

}  // namespace

std::optional<quartz::KeyCode> current_layout_key_code(char32_t character) {
  // The main thread may be busy or stopped; a lookup that does not come back in time is a
  // character without a key, and the press fails rather than the presence loop hanging.
  const std::optional<std::optional<quartz::KeyCode>> answer =
      on_main_thread<std::optional<quartz::KeyCode>>([character] { return look_up(character); });
  return answer ? *answer : std::nullopt;
}

}  // namespace nodvane::platform
