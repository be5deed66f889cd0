#pragma once

#include <cstdint>

namespace kavri {

// Wall clock, injected so that tests can stand on a lockout's last second without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since the Unix epoch; 0 when the clock reads earlier than the epoch.
  virtual std::int64_t now_unix_seconds() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_unix_seconds() const override;
};

}  // namespace kavri
