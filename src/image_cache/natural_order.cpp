/*
 * Orders names naturally. lowercase_scalars turns UTF-8 into lower-cased code points through ICU.
 * natural_compare walks two such sequences with separate indices and skips white space. Digit runs
 * go to one of two helpers, which move both indices past the runs; every other pair of code points
 * compares by value.
 */
#include "image_cache/natural_order.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kavri {
namespace {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

int compare_scalars(char32_t a, char32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Left-aligned digit runs (either starts with "0"): the first differing digit decides; the
// longer run is greater when one is a prefix of the other.
int compare_left_aligned(std::u32string_view a, std::size_t& i, std::u32string_view b,
                         std::size_t& j) {
  // i and j are advanced by reference so the caller resumes after both runs. "007" vs "07": 0 = 0,
  // then 0 < 7 gives -1. "01" vs "010": a ends first, giving -1.
  for (;; ++i, ++j) {
    bool a_digit = i < a.size() && is_digit(a[i]);
    bool b_digit = j < b.size() && is_digit(b[j]);
    if (!a_digit && !b_digit) return 0;
    if (!a_digit) return -1;
    if (!b_digit) return 1;
    if (int order = compare_scalars(a[i], b[j]); order != 0) return order;
  }
}

// Right-aligned digit runs: the longer run is greater; among runs of equal length the first
// differing digit (the bias) decides.
int compare_right_aligned(std::u32string_view a, std::size_t& i, std::u32string_view b,
                          std::size_t& j) {
  // "123" vs "45": the bias becomes -1 from 1 < 4, but b runs out first, so the answer is 1. "12"
  // vs "13" returns the bias, -1.
  int bias = 0;
  for (;; ++i, ++j) {
    bool a_digit = i < a.size() && is_digit(a[i]);
    bool b_digit = j < b.size() && is_digit(b[j]);
    if (!a_digit && !b_digit) return bias;
    if (!a_digit) return -1;
    if (!b_digit) return 1;
    if (bias == 0) bias = compare_scalars(a[i], b[j]);
  }
}

}  // namespace

std::u32string lowercase_scalars(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  // The root locale gives language-neutral mapping; since full mapping can change length, the
  // reserve below is only a hint.
  text.toLower(icu::Locale::getRoot());
  std::u32string scalars;
  scalars.reserve(static_cast<std::size_t>(text.length()));
  // moveIndex32 steps over surrogate pairs, so each scalar is pushed once.
  for (std::int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
    scalars.push_back(static_cast<char32_t>(text.char32At(at)));
  }
  return scalars;
}

int natural_compare(std::u32string_view a, std::u32string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < a.size() && u_isUWhiteSpace(static_cast<UChar32>(a[i]))) ++i;
    while (j < b.size() && u_isUWhiteSpace(static_cast<UChar32>(b[j]))) ++j;
    // White space is skipped on both sides first, so "a b" and "ab" compare equal.
    if (i == a.size() && j == b.size()) return 0;
    if (i == a.size()) return -1;
    if (j == b.size()) return 1;

    if (is_digit(a[i]) && is_digit(b[j])) {
      // Digit runs that compare equal have already been consumed, so the loop continues without
      // advancing. A digit against a non-digit falls through to the scalar comparison.
      int order = (a[i] == U'0' || b[j] == U'0') ? compare_left_aligned(a, i, b, j)
                                                 : compare_right_aligned(a, i, b, j);
      if (order != 0) return order;
      continue;
    }
    if (int order = compare_scalars(a[i], b[j]); order != 0) return order;
    ++i;
    ++j;
  }
}

}  // namespace kavri
