#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavri {

// Decodes the scalar value at `position` with ICU's U8_NEXT and advances past it; for an ill-formed
// sequence answers nothing and advances past its longest well-formed beginning (at least one
// byte), the unit that becomes one U+FFFD.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& position);

// The number of Unicode scalar values in a UTF-8 text; nothing when the text is not valid UTF-8
// (overlong forms, surrogates, truncated sequences). U+0000 counts as a character.
std::optional<std::size_t> count_scalar_values(std::string_view utf8);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

// Whether `code_point` has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Whether a valid UTF-8 text contains a White_Space character anywhere.
bool contains_white_space(std::string_view utf8);

}  // namespace kavri
