/*
 * Tests two functions. count_scalar_values counts the code points in UTF-8 text and returns
 * nullopt when the text is not valid UTF-8. is_white_space must accept exactly the characters with
 * the Unicode White_Space property.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/unicode_text.h"

namespace kavri {
namespace {

TEST(UnicodeTextTest, CountsScalarValuesAndRefusesInvalidUtf8) {
  // The string holding a NUL is built with an explicit length of 3, so the NUL counts as one
  // scalar. The two Han characters take six bytes but count as 2.
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {"", 0},
      {"abc", 3},
      {std::string("a\0b", 3), 3},
      {"汉字", 2},
      {"\xF0\x9F\x98\x80", 1},             // U+1F600, four bytes
      {"\xEF\xBF\xBD", 1},                 // U+FFFD
      {"\xC0\xAF", std::nullopt},          // overlong '/'
      {"\xED\xA0\x80", std::nullopt},      // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"\xE6\xB1", std::nullopt},          // truncated
      {"\x80", std::nullopt},              // a lone continuation byte
      {"\xFF", std::nullopt},
  };
  for (const auto& [text, count] : cases) {
    // The failure message dumps the text as JSON with the replace handler, so invalid bytes print
    // without throwing.
    EXPECT_EQ(count_scalar_values(text), count)
        << Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

TEST(UnicodeTextTest, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const char32_t white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                  0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                  0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                  0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white_space) EXPECT_TRUE(is_white_space(c)) << std::hex << +c;
  // Look-alikes without the property.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1C, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF, 0x3001}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << +c;
  }
}

}  // namespace
}  // namespace kavri
