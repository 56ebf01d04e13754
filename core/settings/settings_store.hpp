#pragma once

#include <memory>
#include <mutex>

#include "core/settings/config.hpp"

namespace nodvane {

// The program's one current Config, guarded by a lock of its own. Owned jointly (through
// std::shared_ptr) by the command handlers and the presence thread. Every reader sees either the
// whole record before a replacement or the whole record after it.
class SettingsStore {
 public:
  // Exclusive access to the stored Config for as long as the object lives. Keep it short: nobody
  // does I/O, posts key events or touches the login item while holding it.
  class Access {
   public:
    const Config& config() const { return *config_; }

   private:
    friend class SettingsStore;
    Access(std::mutex& mutex, const Config& config) : guard_(mutex), config_(&config) {}
    std::unique_lock<std::mutex> guard_;
    const Config* config_;
  };

  explicit SettingsStore(Config initial) : config_(std::move(initial)) {}
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  static std::shared_ptr<SettingsStore> create(Config initial) {
    return std::make_shared<SettingsStore>(std::move(initial));
  }

  Access lock() const { return Access(mutex_, config_); }

  // A deep copy of the current record.
  Config snapshot() const;

  // Discards the current record whole and stores the given one.
  void replace(Config next);

 private:
  mutable std::mutex mutex_;
  Config config_;
};

}  // namespace nodvane
