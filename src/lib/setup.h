#pragma once

#include <memory>

#include "host/startup.h"

namespace kavri {

// The set-up step that runs once before the page (or a command-line call) can reach any
// command: resolve the application directories, create the data directory, open and prepare
// the store, tune the allocator. Throws on any failure; the caller ends the process with
// kFatalPrefix followed by the error.
std::shared_ptr<AppState> run_setup();

// The window application's set-up: run_setup, then the preview caches' housekeeping in the
// background (the command-line tool, which lives for one call, does without it).
std::shared_ptr<AppState> run_application_setup();

}  // namespace kavri
