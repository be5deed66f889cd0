#pragma once

#include <cstdint>

namespace kavri {

// Whether a process with this id exists now. A process that exists but belongs to another user
// counts as running; an id that was reused by an unrelated process does too, which only ever
// errs on the side of keeping a file.
bool process_is_running(std::int64_t pid);

// Replaces this process's image with a fresh start of the same program, keeping its process id
// (so that whatever supervises it sees no end). `argv` and `envp` end with a null. Returns only
// when that fails, with errno set.
void restart_this_process(char* const* argv, char* const* envp);

// Whether the open descriptor `fd` passes to the program a restart starts (`kept`) or is closed
// by it. False, and nothing changed, when `fd` is not an open descriptor above the standard three.
bool keep_across_restart(int fd, bool kept);

}  // namespace kavri
