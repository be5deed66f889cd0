#pragma once

#include <string>
#include <string_view>

namespace kavri {

// The Unicode default lower-casing of UTF-8 text (full case mapping, final sigma included), as
// a sequence of scalar values. Invalid UTF-8 bytes become U+FFFD.
std::u32string lowercase_scalars(std::string_view utf8);

// Natural order of two texts: white space is ignored, digit runs compare by value (right-aligned)
// unless either starts with "0" (then left-aligned, digit by digit), everything else by scalar
// value. Negative when a < b, 0 when equal, positive when a > b.
int natural_compare(std::u32string_view a, std::u32string_view b);

}  // namespace kavri
