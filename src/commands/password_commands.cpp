// The admin password guard: "set_admin_password" and "verify_admin_password".
//
// The row of admin_security holds the hash, the count of consecutive wrong attempts and the end
// of a running lockout. The database lock is taken only for the row's read and its write, never
// while Argon2 runs, so a verification does not hold up other commands.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/app_error.h"
#include "base/debug_assert.h"
#include "base/unicode_text.h"
#include "commands/command_table.h"
#include "commands/password_hasher.h"
#include "commands/secret_text.h"

namespace kavri {
namespace {

constexpr std::size_t kMinimumPasswordLength = 6;
constexpr std::uint32_t kLockoutThreshold = 5;
// Each lockout since the last right password lasts twice as long as the one before, so that
// guessing slows to a few dozen tries an hour instead of hundreds.
constexpr std::uint64_t kFirstLockoutSeconds = 30;
constexpr std::uint64_t kLongestLockoutSeconds = 15 * 60;

std::uint64_t lockout_seconds(std::uint32_t lockout) {
  std::uint64_t seconds = kFirstLockoutSeconds;
  for (std::uint32_t n = 1; n < lockout && seconds < kLongestLockoutSeconds; ++n) seconds *= 2;
  return std::min(seconds, kLongestLockoutSeconds);
}

// The counter, lockout end and lockout count after a wrong attempt, from the row read before
// hashing.
struct AttemptRecord {
  std::uint32_t failed_attempts;
  std::uint64_t locked_until;
  std::uint32_t lockouts;
};

std::uint32_t plus_one(std::uint32_t count) {
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

AttemptRecord after_wrong_attempt(const Store::AdminSecurity& row, std::int64_t now) {
  // A lockout that has run out (the call got past the lockout check) starts a fresh run.
  if (row.locked_until_epoch >= 1) return {1, 0, row.lockouts};
  std::uint32_t counter = plus_one(row.failed_attempts);
  if (counter < kLockoutThreshold) return {counter, 0, row.lockouts};
  std::uint32_t lockouts = plus_one(row.lockouts);
  auto start = static_cast<std::uint64_t>(now);
  std::uint64_t seconds = lockout_seconds(lockouts);
  std::uint64_t end = start > std::numeric_limits<std::uint64_t>::max() - seconds
                          ? std::numeric_limits<std::uint64_t>::max()
                          : start + seconds;
  return {kLockoutThreshold, end, lockouts};
}

// "PASSWORD_LOCKED" with the seconds still to wait, which the unlock sheet shows.
AppError locked(std::int64_t locked_until, std::int64_t now) {
  return AppError::password("PASSWORD_LOCKED: retry in " + std::to_string(locked_until - now) +
                            " s");
}

Json set_admin_password(CommandContext& context, Json& args) {
  SecretText password = take_secret_argument("set_admin_password", args, "password");
  std::optional<std::size_t> length = count_scalar_values(password.view());
  if (!length) throw AppError::password("password is not valid UTF-8");
  if (*length < kMinimumPasswordLength) throw AppError::password("PASSWORD_TOO_SHORT");

  std::string hash = password_hash::hash_new_password(password.view());
  context.state.store->write_admin_password(hash);
  return nullptr;
}

Json verify_admin_password(CommandContext& context, Json& args) {
  SecretText candidate = take_secret_argument("verify_admin_password", args, "password");
  const std::int64_t now = context.state.clock->now_unix_seconds();

  const Store::AdminSecurity row = context.state.store->read_admin_security();
  if (row.locked_until_epoch > now) throw locked(row.locked_until_epoch, now);
  if (!row.password_hash) throw AppError::password("PASSWORD_NOT_CONFIGURED");

  // Throws "PASSWORD_ERROR" for a stored text that is not a PHC string; that is not an attempt.
  context.state.password_hashing_started();
  if (password_hash::check_password(candidate.view(), *row.password_hash)) {
    context.state.store->write_admin_attempts(0, 0, 0);
    return true;
  }

  AttemptRecord record = after_wrong_attempt(row, now);
  // Only a right password lowers the count of lockouts.
  KAVRI_DEBUG_ASSERT(record.lockouts >= row.lockouts);
  if (record.locked_until > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw AppError::password("LOCK_TIMESTAMP_INVALID");
  }
  auto locked_until = static_cast<std::int64_t>(record.locked_until);
  context.state.store->write_admin_attempts(record.failed_attempts, locked_until, record.lockouts);
  if (locked_until > now) throw locked(locked_until, now);
  throw AppError::password("PASSWORD_INVALID");
}

}  // namespace

void register_password_commands(Dispatcher& dispatcher) {
  dispatcher.add("set_admin_password", set_admin_password);
  dispatcher.add("verify_admin_password", verify_admin_password);
}

}  // namespace kavri
