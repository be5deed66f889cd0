#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/background_preparation.h"
#include "commands/cache_janitor.h"
#include "commands/preview_gate.h"
#include "database/store.h"
#include "image_cache/manifest.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/event_sink.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/window_control.h"

namespace kavri {

// The session whose customer mode the window's lock was entered for, until the lock is left: a
// page loaded again under the lock (its web process ended) returns to that session. Guards itself.
class LockedSession {
 public:
  void set(std::optional<std::string> session_id) {
    std::lock_guard lock(mutex_);
    session_id_ = std::move(session_id);
  }
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return session_id_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> session_id_;
};

// The shared application state, created once by the set-up step and alive until the process
// ends. The store carries the database lock; every other member guards itself.
struct AppState {
  AppPaths paths;
  std::unique_ptr<Store> store;
  std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  // The user's credential service, which holds the ERP device token. Guards itself.
  std::unique_ptr<CredentialStore> credentials;
  // Session id → preview cache record; guards itself with the registry lock.
  CacheRegistry cache_registry;
  LockedSession locked_session;
  // The free bytes of the disk that holds a path (0 or an errno); replaced in tests.
  std::function<int(const std::filesystem::path&, std::uint64_t&)> disk_free = free_disk_bytes;
  // Called when a password check has read its row and starts hashing; replaced in tests.
  std::function<void()> password_hashing_started = [] {};
  // Which preview files the window may serve while a preparation runs; shared with the window's
  // asset scheme, which may ask it until the window is gone.
  std::shared_ptr<PreviewGate> preview_gate = std::make_shared<PreviewGate>();
  // After the registry, the gate and the janitor: its thread, which uses them, ends first.
  CacheJanitor janitor;
  BackgroundPreparation preparation{cache_registry, janitor, preview_gate};
};

}  // namespace kavri
