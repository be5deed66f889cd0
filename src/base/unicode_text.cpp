/*
 * Decodes UTF-8 one scalar value at a time with ICU's U8_NEXT, and builds counting, validation and
 * the White_Space search on that single step. Repair goes through ICU only when validation fails.
 */
#include "base/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kavri {

std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& position) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 scalar;
  U8_NEXT(bytes, position, text.size(), scalar);
  // U8_NEXT sets a negative scalar for an ill-formed sequence, and has already moved `position`
  // past it.
  if (scalar < 0) return std::nullopt;
  return static_cast<char32_t>(scalar);
}

std::optional<std::size_t> count_scalar_values(std::string_view utf8) {
  std::size_t count = 0;
  // `count` rises only after a decode succeeds, so "aé" (three bytes) counts 2, and the first
  // ill-formed sequence ends the count with no value.
  for (std::size_t position = 0; position < utf8.size(); ++count) {
    if (!decode_utf8_at(utf8, position)) return std::nullopt;
  }
  return count;
}

bool is_valid_utf8(std::string_view text) { return count_scalar_values(text).has_value(); }

std::string to_utf8_lossy(std::string_view text) {
  // Valid text is copied as it is, without the round trip through ICU's UTF-16 string.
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
    std::optional<char32_t> scalar = decode_utf8_at(utf8, position);
    // An ill-formed sequence ends the search as false, even when white space comes after it.
    if (!scalar) return false;
    if (is_white_space(*scalar)) return true;
  }
  return false;
}

}  // namespace kavri
