/*
 * Implements Clock over std::chrono::system_clock; duration_cast truncates, so a reading 1.9 s
 * past the epoch gives 1.
 */
#include "platform/clock.h"

#include <chrono>

namespace kavri {

std::int64_t SystemClock::now_unix_seconds() const {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace kavri
