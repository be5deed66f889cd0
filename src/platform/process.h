#pragma once

#include <cstdint>

namespace kavri {

// Whether a process with this id exists now. A process that exists but belongs to another user
// counts as running; an id that was reused by an unrelated process does too, which only ever
// errs on the side of keeping a file.
bool process_is_running(std::int64_t pid);

}  // namespace kavri
