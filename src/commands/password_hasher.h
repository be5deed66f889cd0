#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

// Argon2id hashing of the admin password in the PHC string format, on libargon2.
//
// The stored string decides how a candidate is checked, and whoever can write the store can
// write that string: its parameters are bounded before any memory is allocated.
namespace password_hash {

// The parameters of every new hash.
inline constexpr std::uint32_t kMemoryKiB = 19456;
inline constexpr std::uint32_t kPasses = 2;
inline constexpr std::uint32_t kLanes = 1;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kOutputBytes = 32;

// The largest parameters a stored string may ask for; beyond them the check refuses.
inline constexpr std::uint64_t kMaxMemoryKiB = 1024 * 1024;  // 1 GiB
inline constexpr std::uint64_t kMaxPasses = 100;
inline constexpr std::uint64_t kMaxLanes = 64;

enum class Algorithm { Argon2d, Argon2i, Argon2id };

// One PHC string, decoded. Numbers are kept as written (saturated at the 64-bit maximum) so that
// bounds are checked once, in check_password.
struct PhcHash {
  Algorithm algorithm = Algorithm::Argon2id;
  std::uint64_t version = 0x10;  // a string without a v= field is version 1.0
  std::uint64_t memory_kib = 0;
  std::uint64_t passes = 0;
  std::uint64_t lanes = 0;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> output;
};

// A fresh salt from the secure random source, the fixed parameters, the PHC string. Throws AppError
// `Password` with the hasher's text on failure.
std::string hash_new_password(std::string_view password);

// Decodes "$argon2id$v=19$m=…,t=…,p=…$salt$output" strictly (PHC B64 without padding, canonical
// trailing bits, decimal numbers without leading zeros). Throws AppError `Password` with the
// parser's text when `text` is not such a string.
PhcHash parse_phc_string(std::string_view text);

// Whether the parsed hash's parameters are ones the check will run with (Argon2 minimums, the
// bounds above, a known version).
bool parameters_usable(const PhcHash& hash);

// True when `candidate` hashes to the stored output with the stored algorithm, version,
// parameters, salt and output length. False for a wrong candidate, for parameters that are not
// usable, and for any failure of the hasher. Throws AppError `Password` only when `stored` does
// not parse.
bool check_password(std::string_view candidate, std::string_view stored);

}  // namespace password_hash
}  // namespace kavri
