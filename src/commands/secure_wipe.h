#pragma once

#include <string.h>

#include <string>

namespace kavri {

// Overwrites a string's whole buffer (its capacity, not only its size) with zeros in a way the
// compiler cannot drop, then empties it. For texts that carried a secret.
inline void secure_wipe(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

inline void secure_wipe(char* text, std::size_t length) { explicit_bzero(text, length); }

}  // namespace kavri
