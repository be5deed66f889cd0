/*
 * Checks UTF-8 well-formedness in one pass over the bytes and, only for text that fails, rebuilds
 * it through ICU, which replaces each ill-formed sequence.
 */
#include "commands/utf8.h"

#include <unicode/unistr.h>

#include <cstdint>

namespace kavri {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t min_value;
    std::uint32_t value;
    // The masks admit lead bytes C0, C1 and F5 to F7; the value checks below refuse them, e.g. C1
    // BF gives 0x7F, under 0x80, and F5 80 80 80 gives 0x140000, past 0x10FFFF.
    if ((byte & 0xE0) == 0xC0) {
      length = 2, min_value = 0x80, value = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, min_value = 0x800, value = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4, min_value = 0x10000, value = byte & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < min_value || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string repaired;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUTF8String(repaired);
  return repaired;
}

}  // namespace kavri
