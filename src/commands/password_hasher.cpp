/*
 * Creates and checks admin password hashes with libargon2 in its encoded
 * "$algorithm$v=…$m=…,t=…,p=…$salt$hash" form. hash_new_password always uses Argon2id and the
 * header's fixed costs. check_password parses a stored string field by field with
 * parse_phc_string, where malformed text throws. It then bounds the parameters with
 * parameters_usable, where out-of-range values only return false, and recomputes the output with
 * argon2_verify_ctx.
 */
#include "commands/password_hasher.h"

#include <argon2.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/app_error.h"
#include "platform/system.h"

namespace kavri::password_hash {
namespace {

constexpr std::string_view kB64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void not_phc(const std::string& reason) {
  throw AppError::password("stored password hash is not a PHC string: " + reason);
}

std::vector<std::uint8_t> secure_random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (int error = fill_secure_random(bytes.data(), count); error != 0) {
    throw AppError::password("secure random source failed: " + system_error_text(error));
  }
  return bytes;
}

// PHC B64: the standard alphabet, no padding, and unused trailing bits must be zero.
std::vector<std::uint8_t> decode_b64(std::string_view text, const char* field) {
  // A length of 4n+1 characters would leave 6 bits, which is too few for a byte, so it cannot be
  // valid unpadded B64.
  if (text.empty()) not_phc(std::string("empty ") + field);
  if (text.size() % 4 == 1) not_phc(std::string("bad length of ") + field);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (char c : text) {
    std::size_t digit = kB64Alphabet.find(c);
    if (digit == std::string_view::npos) not_phc(std::string("invalid character in ") + field);
    // Each character adds 6 bits, and a byte is emitted whenever 8 or more are held. For example,
    // "AA" gives 12 bits: one zero byte with 4 leftover bits that must be zero.
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // Leftover bits must be zero: "AB" decodes to one byte but leaves the bit 1 set, so it is
  // refused.
  if (bits != 0) not_phc(std::string("non-canonical ") + field);
  return bytes;
}

// A decimal number without sign or leading zeros, saturated at the 64-bit maximum.
std::uint64_t decode_decimal(std::string_view text, const char* field) {
  if (text.empty()) not_phc(std::string("empty ") + field);
  // "0" is allowed, but "07" is refused.
  if (text.size() > 1 && text[0] == '0') not_phc(std::string("leading zero in ") + field);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') not_phc(std::string("invalid digit in ") + field);
    auto digit = static_cast<std::uint64_t>(c - '0');
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // Before multiplying, the value is clamped to the maximum once it would exceed it, so huge
    // numbers saturate instead of wrapping. parameters_usable then rejects them.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

// Removes and returns `text` up to the next '$' (or the end).
std::string_view take_field(std::string_view& text) {
  std::size_t end = text.find('$');
  std::string_view field = text.substr(0, end);
  // "a$b" yields "a" and leaves "b"; with no '$', the whole rest is the field and the text becomes
  // empty.
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return field;
}

// Reads "name=value" for the expected name.
std::uint64_t named_number(std::string_view item, std::string_view name) {
  // The item must be longer than the name and have '=' right after it, so "m=" alone reaches
  // decode_decimal as empty and is refused there.
  if (item.size() <= name.size() || item.substr(0, name.size()) != name ||
      item[name.size()] != '=') {
    not_phc("expected " + std::string(name) + "=");
  }
  return decode_decimal(item.substr(name.size() + 1), std::string(name).c_str());
}

argon2_type library_type(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::Argon2d:
      return Argon2_d;
    case Algorithm::Argon2i:
      return Argon2_i;
    case Algorithm::Argon2id:
      return Argon2_id;
  }
  // Reached only for a value outside the three enumerators.
  return Argon2_id;
}

}  // namespace

std::string hash_new_password(std::string_view password) {
  if (password.size() > ARGON2_MAX_PWD_LENGTH) throw AppError::password("password is too long");
  std::vector<std::uint8_t> salt = secure_random_bytes(kSaltBytes);
  std::size_t encoded_length =
      argon2_encodedlen(kPasses, kMemoryKiB, kLanes, kSaltBytes, kOutputBytes, Argon2_id);
  std::string encoded(encoded_length, '\0');
  int result = argon2_hash(kPasses, kMemoryKiB, kLanes, password.data(), password.size(),
                           salt.data(), salt.size(), nullptr, kOutputBytes, encoded.data(),
                           encoded.size(), Argon2_id, ARGON2_VERSION_13);
  if (result != ARGON2_OK) throw AppError::password(argon2_error_message(result));
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

// Hand-written: libargon2 exports no parser of its encoded form, and a stored hash must be checked
// field by field (parameters, lengths, B64 padding) before it is trusted.
PhcHash parse_phc_string(std::string_view text) {
  PhcHash hash;
  if (text.empty() || text[0] != '$') not_phc("does not begin with '$'");
  text.remove_prefix(1);

  std::string_view identifier = take_field(text);
  if (identifier == "argon2id") {
    hash.algorithm = Algorithm::Argon2id;
  } else if (identifier == "argon2i") {
    hash.algorithm = Algorithm::Argon2i;
  } else if (identifier == "argon2d") {
    hash.algorithm = Algorithm::Argon2d;
  } else {
    not_phc("unknown algorithm identifier");
  }

  std::string_view field = take_field(text);
  // The version field is optional. When it is absent, the field just read is the parameter list.
  if (field.starts_with("v=")) {
    hash.version = named_number(field, "v");
    field = take_field(text);
  }

  // The parameter list: exactly m, t and p, in that order.
  std::string_view parameters = field;
  std::size_t first_comma = parameters.find(',');
  // Searching from npos+1 wraps to 0. The result is then discarded, because the first_comma npos
  // test already refuses the text.
  std::size_t second_comma = parameters.find(',', first_comma + 1);
  if (first_comma == std::string_view::npos || second_comma == std::string_view::npos ||
      parameters.find(',', second_comma + 1) != std::string_view::npos) {
    not_phc("expected the parameters m, t and p");
  }
  hash.memory_kib = named_number(parameters.substr(0, first_comma), "m");
  hash.passes =
      named_number(parameters.substr(first_comma + 1, second_comma - first_comma - 1), "t");
  hash.lanes = named_number(parameters.substr(second_comma + 1), "p");

  std::string_view salt = take_field(text);
  std::string_view output = text;
  // The output is everything after the salt, so an extra '$' there means one field too many.
  if (output.find('$') != std::string_view::npos) not_phc("too many fields");
  hash.salt = decode_b64(salt, "salt");
  hash.output = decode_b64(output, "hash");
  return hash;
}

bool parameters_usable(const PhcHash& hash) {
  // The memory cost must be at least 8 KiB per lane. Every cost has an upper bound, so a stored
  // string cannot demand unbounded work, and the 32-bit casts in check_password run only after
  // this check passes.
  return (hash.version == ARGON2_VERSION_10 || hash.version == ARGON2_VERSION_13) &&
         hash.lanes >= ARGON2_MIN_LANES && hash.lanes <= kMaxLanes &&
         hash.passes >= ARGON2_MIN_TIME && hash.passes <= kMaxPasses &&
         hash.memory_kib >= 8 * hash.lanes && hash.memory_kib <= kMaxMemoryKiB &&
         hash.salt.size() >= ARGON2_MIN_SALT_LENGTH && hash.salt.size() <= ARGON2_MAX_SALT_LENGTH &&
         hash.output.size() >= ARGON2_MIN_OUTLEN && hash.output.size() <= ARGON2_MAX_OUTLEN;
}

bool check_password(std::string_view candidate, std::string_view stored) {
  PhcHash hash = parse_phc_string(stored);
  // Unusable parameters or an overlong candidate count as a wrong password. Only text that is not
  // PHC throws.
  if (!parameters_usable(hash) || candidate.size() > ARGON2_MAX_PWD_LENGTH) return false;

  // The output length comes from the stored hash, so it matches whatever length it was created
  // with.
  std::vector<std::uint8_t> computed(hash.output.size());
  argon2_context context{};
  context.out = computed.data();
  context.outlen = static_cast<std::uint32_t>(computed.size());
  // libargon2 takes a mutable pointer but only reads the password (no clear flag is set).
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(candidate.data()));
  context.pwdlen = static_cast<std::uint32_t>(candidate.size());
  context.salt = hash.salt.data();
  context.saltlen = static_cast<std::uint32_t>(hash.salt.size());
  context.t_cost = static_cast<std::uint32_t>(hash.passes);
  context.m_cost = static_cast<std::uint32_t>(hash.memory_kib);
  context.lanes = static_cast<std::uint32_t>(hash.lanes);
  // One thread computes all lanes.
  context.threads = 1;
  context.version = static_cast<std::uint32_t>(hash.version);
  context.flags = ARGON2_DEFAULT_FLAGS;
  // The library recomputes the output into `computed` and compares it with the stored bytes. Any
  // result other than ARGON2_OK, mismatch or failure, is a false answer.
  int result = argon2_verify_ctx(&context, reinterpret_cast<const char*>(hash.output.data()),
                                 library_type(hash.algorithm));
  return result == ARGON2_OK;
}

}  // namespace kavri::password_hash
