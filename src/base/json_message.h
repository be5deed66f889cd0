#pragma once

#include <cstddef>
#include <string_view>

#include "base/json.h"

namespace kavri {

// The deepest nesting of arrays and objects a message from the page or a script may have. No
// command's arguments nest past a few levels; the limit keeps hostile texts (100,000 brackets)
// from ever becoming a value that later code would walk.
inline constexpr std::size_t kMaxJsonMessageDepth = 512;

// True when `text` opens more than `limit` arrays or objects inside one another (brackets inside
// strings do not count). Looks at the bytes only; the text need not be valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit);

// A message text as a value; a discarded value (is_discarded()) when the text is not JSON or
// nests deeper than kMaxJsonMessageDepth, checked before anything is built.
Json parse_json_message(std::string_view text);

}  // namespace kavri
