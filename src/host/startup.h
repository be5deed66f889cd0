#pragma once

#include <functional>
#include <memory>

namespace kavri {

// The application state (commands/app_state.h). Above the commands it is only handed on: the
// set-up step makes it and the per-call glue gives it to each command.
struct AppState;

// The set-up step, handed to a window backend by the entry point: it runs once on the command
// thread before any call and throws on failure.
using SetupStep = std::function<std::shared_ptr<AppState>()>;

// What a start-up failure is reported with, followed by the error.
inline constexpr const char* kFatalPrefix = "failed to run KAVRI SELECT: ";

}  // namespace kavri
