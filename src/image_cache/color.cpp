/*
 * Converts 8-bit RGB pixels from an embedded ICC profile to sRGB in place with Little CMS, and
 * expands grey pixels to RGB. One Little CMS context per converter serves the profiles and
 * transforms made in each call. Its error log is silenced, so failures show only as null handles.
 * These become AppError cache errors carrying the library's generic failure text. Owned frees each
 * profile and transform on every way out, throws included.
 */
#include "image_cache/color.h"

#include <lcms2.h>

#include "base/app_error.h"

namespace kavri {
namespace {

// The text Little CMS gives for objects it cannot create.
constexpr const char* kLittleCmsFailure =
    "Could not create the object.\nThe reason is not known, but it's usually caused by wrong "
    "input parameters.";

void ignore_errors(cmsContext, cmsUInt32Number, const char*) {}

// Owns one Little CMS object and frees it with the matching call.
template <typename Handle, auto Free>
struct Owned {
  Handle handle;
  ~Owned() {
    if (handle != nullptr) Free(handle);
  }
};

}  // namespace

struct ColorConverter::State {
  cmsContext context = nullptr;
};

ColorConverter::ColorConverter() : state_(std::make_unique<State>()) {
  state_->context = cmsCreateContext(nullptr, nullptr);
  if (state_->context == nullptr) throw AppError::cache("Little CMS context cannot be created");
  cmsSetLogErrorHandlerTHR(state_->context, ignore_errors);
}

ColorConverter::~ColorConverter() { cmsDeleteContext(state_->context); }

void ColorConverter::to_srgb(std::string_view profile, Image& image) {
  cmsContext context = state_->context;
  Owned<cmsHPROFILE, cmsCloseProfile> embedded{cmsOpenProfileFromMemTHR(
      context, profile.data(), static_cast<cmsUInt32Number>(profile.size()))};
  if (embedded.handle == nullptr) {
    throw AppError::cache(std::string("ICC_PROFILE_INVALID: ") + kLittleCmsFailure);
  }
  Owned<cmsHPROFILE, cmsCloseProfile> srgb{cmsCreate_sRGBProfileTHR(context)};
  // Not tried when the sRGB profile could not be made, so both failures end in the same transform
  // error.
  Owned<cmsHTRANSFORM, cmsDeleteTransform> transform{
      srgb.handle == nullptr
          ? nullptr
          : cmsCreateTransformTHR(context, embedded.handle, TYPE_RGB_8, srgb.handle, TYPE_RGB_8,
                                  INTENT_PERCEPTUAL, 0)};
  if (transform.handle == nullptr) {
    throw AppError::cache(std::string("ICC_TRANSFORM_FAILED: ") + kLittleCmsFailure);
  }
  // Same format on both sides, so Little CMS may work in place.
  cmsDoTransform(transform.handle, image.data, image.data,
                 static_cast<cmsUInt32Number>(std::size_t{image.width} * image.height));
}

Image grey_to_rgb(const Image& grey, PixelBuffer& target) {
  // target supplies width × height × 3 bytes. A 4×2 grey image takes 24 bytes, and each grey value
  // is copied into the red, green and blue of its pixel.
  Image rgb{target.reserve(std::size_t{grey.width} * grey.height * 3), grey.width, grey.height, 3};
  const std::size_t pixel_count = std::size_t{grey.width} * grey.height;
  for (std::size_t i = 0; i < pixel_count; ++i) {
    rgb.data[3 * i] = rgb.data[3 * i + 1] = rgb.data[3 * i + 2] = grey.data[i];
  }
  return rgb;
}

}  // namespace kavri
