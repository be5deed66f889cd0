#pragma once

#include <string_view>

namespace kavri {

// The character set of the ids that become file and folder names (session ids, photo keys):
// ASCII letters, digits, '-' and '_'. Nothing else can climb out of a folder or need quoting.
constexpr bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// A non-empty text of id characters only.
constexpr bool is_id(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_id_character(c)) return false;
  }
  return true;
}

}  // namespace kavri
