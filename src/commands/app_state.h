#pragma once

#include <memory>

#include "database/store.h"
#include "image_cache/manifest.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/event_sink.h"
#include "platform/paths.h"
#include "platform/window_control.h"

namespace kavri {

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
};

}  // namespace kavri
