#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kavri {

// A growable pixel store that keeps its allocation between photos. A fresh 72 MB buffer per
// photo costs page faults on every first touch, so each render worker reuses its own.
class PixelBuffer {
 public:
  // At least `size` bytes; the contents are unspecified after a growth.
  std::uint8_t* reserve(std::size_t size) {
    if (size > capacity_) {
      data_.reset();  // release first, so that the old and new block never coexist
      capacity_ = 0;
      data_.reset(new std::uint8_t[size]);
      capacity_ = size;
    }
    return data_.get();
  }
  std::uint8_t* data() { return data_.get(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

// 8-bit interleaved pixels: 1 channel (grey) or 3 (RGB). Rows are `stride` bytes apart, so that a
// view can be a rectangle of a larger image without copying it.
struct ImageView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;
  std::size_t stride = 0;

  const std::uint8_t* row(std::uint32_t y) const { return data + y * stride; }

  // The rectangle at (x, y) of the given size, sharing the pixels.
  ImageView crop(std::uint32_t x, std::uint32_t y, std::uint32_t crop_width,
                 std::uint32_t crop_height) const {
    return {data + y * stride + std::size_t{x} * channels, crop_width, crop_height, channels,
            stride};
  }
};

// A whole image held in a PixelBuffer that the caller owns.
struct Image {
  std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;

  std::size_t stride() const { return std::size_t{width} * channels; }
  std::size_t size() const { return stride() * height; }
  ImageView view() const { return {data, width, height, channels, stride()}; }
};

}  // namespace kavri
