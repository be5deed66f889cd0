#pragma once

#include <functional>
#include <memory>

#include "commands/app_state.h"

namespace kavri {

// The set-up step, handed to a window backend by the entry point: it runs once on the command
// thread before any call and throws on failure.
using SetupStep = std::function<std::unique_ptr<AppState>()>;

// What a start-up failure is reported with, followed by the error.
inline constexpr const char* kFatalPrefix = "failed to run KAVRI SELECT: ";

}  // namespace kavri
