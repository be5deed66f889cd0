#pragma once

#include <cstddef>
#include <string>

#include "base/json.h"

namespace kavri {

// Overwrites `length` bytes at `bytes` with zeros in a way the compiler cannot drop
// (explicit_bzero on Linux, memset_s on macOS).
void secure_zero(void* bytes, std::size_t length);

// Overwrites a string's whole buffer (its capacity, not only its size) with zeros, then empties
// it. For texts that carried a secret.
inline void secure_wipe(std::string& text) {
  secure_zero(text.data(), text.capacity());
  text.clear();
}

inline void secure_wipe(char* text, std::size_t length) { secure_zero(text, length); }

// Overwrites every string inside `value` with zeros and leaves null behind. For request and
// answer values that may have carried a secret.
void secure_wipe_json(Json& value);

}  // namespace kavri
