/*
 * Keeps the window host's callbacks and an atomic state that moves from none through hidden to
 * shown, so portal code can get a parent handle and learn whether to wait.
 */
#include "platform/linux/portal_parent.hpp"

#include <atomic>
#include <utility>

namespace nodvane::platform {
namespace {

enum class Host { none, hidden, shown };

std::atomic<Host>& host() {
  static std::atomic<Host> state{Host::none};
  return state;
}

PortalParentWindow& window() {
  static auto* const registered = new PortalParentWindow;  // main thread only, never destroyed
  return *registered;
}

}  // namespace

void set_portal_parent_window(PortalParentWindow parent) {
  window() = std::move(parent);
  Host expected = Host::none;
  // Succeeds only from none, so registering again after the window was shown cannot make it count
  // as hidden.
  host().compare_exchange_strong(expected, Host::hidden);
}

void note_portal_parent_window_shown() {
  host() = Host::shown;
}

bool portal_parent_window_ready() {
  return host() != Host::hidden;
}

void export_portal_parent_window(std::function<void(std::string)> ready) {
  if (!window().export_handle) {
    ready("");
    return;
  }
  window().export_handle(std::move(ready));
}

void unexport_portal_parent_window() {
  if (window().unexport) {
    window().unexport();
  }
}

}  // namespace nodvane::platform
