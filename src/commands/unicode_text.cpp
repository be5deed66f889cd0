/*
 * Validates and counts UTF-8 by decoding one scalar value at a time, repairs ill-formed text
 * through ICU, and tests for Unicode white space. next_scalar is the shared decoder that
 * count_scalar_values and contains_white_space walk the text with; is_valid_utf8 and to_utf8_lossy
 * rest on the count.
 */
#include "commands/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace kavri {
namespace {

// Decodes the scalar value at `position` and advances past it; nothing for an invalid sequence.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& position) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(position);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  std::size_t length;
  char32_t value;
  char32_t smallest;
  // Lead bytes C0 and C1 could only start overlong two-byte forms and F5 upward only values past
  // U+10FFFF, so they fall to the else branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - position < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char continuation = byte(position + i);
    if ((continuation & 0xC0) != 0x80) return std::nullopt;
    // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9; E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong; ED A0 80 gives 0xD800, a surrogate.
    value = (value << 6) | (continuation & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  position += length;
  return value;
}

}  // namespace

std::optional<std::size_t> count_scalar_values(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t position = 0; position < utf8.size(); ++count) {
    if (!next_scalar(utf8, position)) return std::nullopt;
  }
  return count;
}

bool is_valid_utf8(std::string_view text) { return count_scalar_values(text).has_value(); }

std::string to_utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string repaired;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUTF8String(repaired);
  return repaired;
}

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

bool contains_white_space(std::string_view utf8) {
  for (std::size_t position = 0; position < utf8.size();) {
    std::optional<char32_t> scalar = next_scalar(utf8, position);
    // Decoding stops at the first ill-formed sequence, so white space after it is not seen.
    if (!scalar) return false;
    if (is_white_space(*scalar)) return true;
  }
  return false;
}

}  // namespace kavri
