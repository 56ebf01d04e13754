/*
 * Derives the answer from presence alone, and the reason from the first nonzero code.
 */
#include "core/shell/quit_decision.hpp"

namespace nodvane {

QuitDecision decide_quit(QuitReasonField attribute, QuitReasonField parameter) {
  QuitDecision decision;
  // A present attribute with code 0 falls through to the parameter's code.
  if (attribute.present && attribute.code != 0) {
    decision.reason = attribute.code;
  } else if (parameter.present && parameter.code != 0) {
    decision.reason = parameter.code;
  }
  decision.answer =
      attribute.present || parameter.present ? QuitAnswer::quit_now : QuitAnswer::end_event_loop;
  return decision;
}

}  // namespace nodvane
