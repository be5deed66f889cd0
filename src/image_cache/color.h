#pragma once

#include <memory>
#include <string_view>

#include "image_cache/image.h"

namespace kavri {

// Converts pixels described by an embedded ICC profile to sRGB with Little CMS 2. Each render
// worker keeps one: it owns a Little CMS context whose error handler is silenced (the failures
// are reported as AppError instead).
class ColorConverter {
 public:
  ColorConverter();
  ~ColorConverter();
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;

  // Transforms the RGB `image` in place from `profile` to sRGB, perceptual intent, in one call.
  // Throws AppError::cache "ICC_PROFILE_INVALID: …" when the profile cannot be opened and
  // "ICC_TRANSFORM_FAILED: …" when no RGB → sRGB transform can be made from it.
  void to_srgb(std::string_view profile, Image& image);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Expands a grey image into RGB in `target` (the caller's second buffer).
Image grey_to_rgb(const Image& grey, PixelBuffer& target);

}  // namespace kavri
