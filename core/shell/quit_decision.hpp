#pragma once

// How the macOS shell answers a request to quit. A quit the person asks for (the menu, the Dock)
// ends the event loop, so that run_shell returns as it does when the window closes. A quit that
// macOS sends itself, at logout, restart or shutdown, carries a reason and waits for the answer:
// cancelling it would cancel the logout, so it ends the process the standard way at once (every
// change is saved as it is made; the presence thread ends with the process, and nothing it uses
// is destroyed at exit).
//
// Apple's documents put the reason in the quit event's attributes in one place and among its
// parameters in another, so both are read, the attribute first. Portable, so that
// the rule is tested here; the shell passes in what it read from the event.

#include <cstdint>
#include <optional>

namespace nodvane {

// A four-character code as Apple Events spell them: 'logo' is 0x6C6F676F.
constexpr std::uint32_t four_char_code(const char (&text)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// The reasons macOS gives for a quit of its own (Apple Events' kAEQuitReason values).
inline constexpr std::uint32_t kQuitReasonLogOut = four_char_code("logo");        // kAELogOut
inline constexpr std::uint32_t kQuitReasonReallyLogOut = four_char_code("rlgo");  // kAEReallyLogOut
inline constexpr std::uint32_t kQuitReasonRestartDialog =
    four_char_code("rrst");  // kAEShowRestartDialog
inline constexpr std::uint32_t kQuitReasonShutDownDialog =
    four_char_code("rsdn");  // kAEShowShutdownDialog
inline constexpr std::uint32_t kQuitReasonRestart = four_char_code("rest");   // kAERestart
inline constexpr std::uint32_t kQuitReasonShutDown = four_char_code("shut");  // kAEShutDown

// What one place of the quit event holds under the reason's keyword: nothing, or a descriptor
// with its value as a type code (0 when it cannot be read as one).
struct QuitReasonField {
  bool present = false;
  std::uint32_t code = 0;
};

enum class QuitAnswer {
  end_event_loop,  // the person's quit: end the loop and cancel AppKit's own ending
  quit_now,        // the system's quit: let AppKit end the process now
};

struct QuitDecision {
  QuitAnswer answer = QuitAnswer::end_event_loop;
  // The reason read: the attribute's if it has one, else the parameter's; none when neither can
  // be read.
  std::optional<std::uint32_t> reason;

  friend bool operator==(const QuitDecision&, const QuitDecision&) = default;
};

// A reason in either place, even one that cannot be read, makes the quit the system's: letting
// an unknown system quit go ends the process the standard way and loses nothing, while treating
// it as the person's would cancel a logout.
QuitDecision decide_quit(QuitReasonField attribute, QuitReasonField parameter);

}  // namespace nodvane
