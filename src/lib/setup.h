#pragma once

#include <memory>

#include "commands/app_state.h"

namespace kavri {

// The set-up step that runs once before the page (or a command-line call) can reach any
// command: resolve the application directories, create the data directory, open and prepare
// the store. Throws on any failure; the caller ends the process with
// "failed to run KAVRI SELECT: " followed by the error.
std::unique_ptr<AppState> run_setup();

// Keeps freed memory in the process instead of handing it back to the kernel after every
// command. The snapshot that answers every hide allocates a few hundred KiB; faulting those pages
// in afresh each time tripled its cost. Called by run_setup().
void tune_allocator();

inline constexpr const char* kFatalPrefix = "failed to run KAVRI SELECT: ";

}  // namespace kavri
