#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavri {

// The one JSON codec. Ordered, because every result has a fixed member order; nlohmann keeps
// integers and floats apart (3 vs 3.0 vs 3e0), which strict argument decoding relies on.
using Json = nlohmann::ordered_json;

// Compact text: no white space, non-ASCII written as itself, control characters escaped as
// \b \t \n \f \r or \u00xx.
// Throws nlohmann's type_error on a string that is not valid UTF-8.
inline std::string encode_json(const Json& value) { return value.dump(); }

// The same, for answers to the page: bytes that are not UTF-8 become U+FFFD instead of failing.
inline std::string encode_json_lenient(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends `text` as a JSON string exactly as encode_json_lenient would write it. For results on
// hot paths that are written straight into text (the session snapshot answers every hide).
void append_json_string(std::string& out, std::string_view text);

}  // namespace kavri
