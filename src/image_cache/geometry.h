#pragma once

#include <cstdint>

#include "image_cache/image.h"

namespace kavri {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// The upright size of a stored image: orientations 5–8 exchange width and height.
Size upright_size(std::uint32_t width, std::uint32_t height, std::uint32_t orientation);

// Makes `source` upright for an EXIF orientation (2–8; any other value needs no change and
// answers `source` itself). The turned pixels go to `target`.
ImageView apply_orientation(const ImageView& source, std::uint32_t orientation,
                            PixelBuffer& target);

// The size that fits W × H into the box, keeping the aspect ratio (enlarging too), each side
// rounded to the nearest integer and at least 1.
Size fit_into(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
              std::uint32_t box_height);

// Box-filter resampling to `size`: each output pixel is the rounded mean of the source pixels
// its cell covers; along a direction in which a cell covers no source pixel (enlarging), the two
// neighbouring pixels are blended linearly.
Image resample_box(const ImageView& source, Size size, PixelBuffer& target);

}  // namespace kavri
