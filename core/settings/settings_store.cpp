#include "core/settings/settings_store.hpp"

#include <utility>

namespace nodvane {

Config SettingsStore::snapshot() const {
  std::lock_guard guard(mutex_);
  return config_;
}

void SettingsStore::replace(Config next) {
  // After the swap `next` holds the old record, which is destroyed only once the lock is
  // released: the hold stays as short as a few pointer swaps, whatever the texts hold.
  {
    std::lock_guard guard(mutex_);
    std::swap(config_, next);
  }
}

}  // namespace nodvane
