// The current keyboard layout, asked which key types a character. Needs Carbon (HIToolbox's
// Text Input Sources and UCKeyTranslate) and libdispatch. It reads the layout afresh for every
// lookup and keeps nothing; input methods without Unicode layout data (some CJK input modes)
// have no answer here, and dead-key sequences are not composed.

#include "platform/macos/keyboard_layout.hpp"

#include <Carbon/Carbon.h>
#include <dispatch/dispatch.h>
#include <pthread.h>

#include <string>

namespace nodvane::platform {
namespace {

struct Lookup {
  char32_t character;
  std::optional<quartz::KeyCode> code;
};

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

void look_up_on_main_thread(void* context) {
  auto& lookup = *static_cast<Lookup*>(context);
  TISInputSourceRef source = TISCopyCurrentKeyboardLayoutInputSource();
  if (source == nullptr) {
    return;
  }
  const auto data =
      static_cast<CFDataRef>(TISGetInputSourceProperty(source, kTISPropertyUnicodeKeyLayoutData));
  if (data != nullptr) {
    // The property's bytes are the layout structure itself (CFData storage is suitably aligned).
    const auto* layout =
        static_cast<const UCKeyboardLayout*>(static_cast<const void*>(CFDataGetBytePtr(data)));
    lookup.code = quartz::key_code_for_character(
        lookup.character,
        [layout](quartz::KeyCode code, bool shift) { return translate(layout, code, shift); });
  }
  CFRelease(source);
}

}  // namespace

std::optional<quartz::KeyCode> current_layout_key_code(char32_t character) {
  Lookup lookup{character, std::nullopt};
  if (pthread_main_np() != 0) {
    look_up_on_main_thread(&lookup);
  } else {
    // The presence thread waits for the main thread's run loop; nothing the main thread does
    // waits for the presence thread, so this cannot deadlock.
    dispatch_sync_f(dispatch_get_main_queue(), &lookup, look_up_on_main_thread);
  }
  return lookup.code;
}

}  // namespace nodvane::platform
