#include "commands/json.h"

namespace kavri {
namespace {

// How far the UTF-8 sequence starting at text[i] reaches: `length` bytes when it is complete and
// valid, otherwise `length` 0 and `prefix` the bytes that still formed a valid beginning (at least
// 1). An invalid sequence becomes one U+FFFD for that prefix, as the codec's decoder does.
struct Utf8Sequence {
  std::size_t length;
  std::size_t prefix;
};

Utf8Sequence utf8_sequence(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4) return {0, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return {0, k};
    unsigned char next = byte(i + k);
    unsigned char low = 0x80, high = 0xBF;
    if (k == 1) {
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogate
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    }
    if (next < low || next > high) return {0, k};
  }
  return {length, length};
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      Utf8Sequence sequence = utf8_sequence(text, i);
      if (sequence.length == 0) {
        out.append("\xEF\xBF\xBD");  // U+FFFD, as the lenient encoder writes it
      } else {
        out.append(text.substr(i, sequence.length));
      }
      i += sequence.prefix;
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

}  // namespace kavri
