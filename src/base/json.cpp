/*
 * Writes a JSON string by hand, meant to match nlohmann's lenient dump so that hot paths can
 * append answer text directly. ASCII bytes are escaped by JSON's rules, while bytes from 0x80 up
 * go to decode_utf8_at, which validates the multi-byte sequence.
 */
#include "base/json.h"

#include "base/unicode_text.h"

namespace kavri {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // An ill-formed sequence becomes one U+FFFD for its well-formed beginning, as the codec's
      // lenient encoder writes it.
      std::size_t start = i;
      // The loop has no ++i on this path, so it relies on decode_utf8_at moving i forward in both
      // outcomes; when it succeeds, the bytes from start to i are copied unchanged.
      if (decode_utf8_at(text, i)) {
        out.append(text.substr(start, i - start));
      } else {
        out.append("\xEF\xBF\xBD");
      }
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
