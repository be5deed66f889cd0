#include "image_cache/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/debug_assert.h"

namespace kavri {
namespace {

// Where the resampler takes one output column (or row) from: a run of source pixels
// [begin, end), or, when that run is empty, a blend of `begin` and `next` with weight `fraction`
// on `next`.
struct Span {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t next;
  float fraction;
  bool blend;
};

std::vector<Span> spans(std::uint32_t source, std::uint32_t target) {
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  std::vector<Span> result(target);
  for (std::uint32_t i = 0; i < target; ++i) {
    const float position = static_cast<float>(i) * ratio;
    auto begin = static_cast<std::uint32_t>(std::ceil(position));
    auto end = static_cast<std::uint32_t>(std::ceil(static_cast<float>(i + 1) * ratio));
    begin = std::min(begin, source - 1);
    end = std::min(end, source);
    Span span{begin, end, begin, 0.0f, end <= begin};
    if (span.blend) {
      auto left = std::min(static_cast<std::uint32_t>(std::floor(position)), source - 1);
      span.begin = left;
      span.next = std::min(left + 1, source - 1);
      span.fraction = position - std::floor(position);
    }
    // Every read of the resampler stays inside the source.
    KAVRI_DEBUG_ASSERT(
        span.next < source &&
        (span.blend ? span.begin < source : span.begin < span.end && span.end <= source));
    result[i] = span;
  }
  return result;
}

// Adds one row of bytes into the running column sums. The restrict-qualified pointers tell the
// compiler the two never overlap, which lets it vectorise the loop.
void accumulate_row(const std::uint8_t* __restrict line, std::uint32_t* __restrict sums,
                    std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) sums[k] += line[k];
}

std::uint8_t round_to_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::floor(value + 0.5f), 0.0f, 255.0f));
}

}  // namespace

Size upright_size(std::uint32_t width, std::uint32_t height, std::uint32_t orientation) {
  if (orientation >= 5 && orientation <= 8) return {height, width};
  return {width, height};
}

ImageView apply_orientation(const ImageView& source, std::uint32_t orientation,
                            PixelBuffer& target) {
  if (orientation < 2 || orientation > 8) return source;
  const Size size = upright_size(source.width, source.height, orientation);
  const std::uint32_t channels = source.channels;
  const std::size_t stride = std::size_t{size.width} * channels;
  std::uint8_t* out = target.reserve(stride * size.height);

  // Output (x, y) reads source (sx, sy); per orientation, where the output's first pixel comes
  // from and how far the source moves for one step right (dx) or down (dy) in the output.
  const auto w = static_cast<std::ptrdiff_t>(source.width);
  const auto h = static_cast<std::ptrdiff_t>(source.height);
  const auto pixel = static_cast<std::ptrdiff_t>(channels);
  const auto row = static_cast<std::ptrdiff_t>(source.stride);
  std::ptrdiff_t origin = 0, dx = 0, dy = 0;
  switch (orientation) {
    case 2:
      origin = (w - 1) * pixel, dx = -pixel, dy = row;
      break;  // mirror
    case 3:
      origin = (h - 1) * row + (w - 1) * pixel, dx = -pixel, dy = -row;
      break;  // 180°
    case 4:
      origin = (h - 1) * row, dx = pixel, dy = -row;
      break;  // flip
    case 5:
      origin = 0, dx = row, dy = pixel;
      break;  // transpose
    case 6:
      origin = (h - 1) * row, dx = -row, dy = pixel;
      break;  // 90° cw
    case 7:
      origin = (h - 1) * row + (w - 1) * pixel, dx = -row, dy = -pixel;
      break;  // transverse
    case 8:
      origin = (w - 1) * pixel, dx = row, dy = -pixel;
      break;  // 270° cw
  }
  // Square blocks keep both the reads and the writes within the cache for the turning cases.
  constexpr std::uint32_t kBlock = 64;
  const std::uint8_t* base = source.data + origin;
  for (std::uint32_t by = 0; by < size.height; by += kBlock) {
    const std::uint32_t y_end = std::min(size.height, by + kBlock);
    for (std::uint32_t bx = 0; bx < size.width; bx += kBlock) {
      const std::uint32_t x_end = std::min(size.width, bx + kBlock);
      for (std::uint32_t y = by; y < y_end; ++y) {
        const std::uint8_t* from =
            base + static_cast<std::ptrdiff_t>(y) * dy + static_cast<std::ptrdiff_t>(bx) * dx;
        std::uint8_t* to = out + y * stride + std::size_t{bx} * channels;
        if (channels == 3) {
          for (std::uint32_t x = bx; x < x_end; ++x, from += dx, to += 3) {
            to[0] = from[0], to[1] = from[1], to[2] = from[2];
          }
        } else {
          for (std::uint32_t x = bx; x < x_end; ++x, from += dx) *to++ = *from;
        }
      }
    }
  }
  return {out, size.width, size.height, channels, stride};
}

Size fit_into(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
              std::uint32_t box_height) {
  const double ratio =
      std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
  auto side = [ratio](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(length * ratio)));
  };
  return {side(width), side(height)};
}

Image resample_box(const ImageView& source, Size size, PixelBuffer& target) {
  const std::uint32_t channels = source.channels;
  Image output{target.reserve(std::size_t{size.width} * size.height * channels), size.width,
               size.height, channels};
  const std::vector<Span> columns = spans(source.width, size.width);
  const std::vector<Span> rows = spans(source.height, size.height);
  const std::size_t row_values = std::size_t{source.width} * channels;

  // One output row at a time: first the source rows of its cell are reduced to one row of
  // per-column values (exact sums when the cell covers rows, a blend when it does not), then
  // each output pixel reduces its columns of that row.
  std::vector<std::uint32_t> sums(row_values);
  std::vector<float> blended(row_values);
  for (std::uint32_t j = 0; j < size.height; ++j) {
    const Span& row = rows[j];
    const bool row_blend = row.blend;
    std::uint32_t row_count = 1;
    if (row_blend) {
      const std::uint8_t* a = source.row(row.begin);
      const std::uint8_t* b = source.row(row.next);
      for (std::size_t k = 0; k < row_values; ++k) {
        blended[k] = a[k] + (static_cast<float>(b[k]) - a[k]) * row.fraction;
      }
    } else {
      row_count = row.end - row.begin;
      std::memset(sums.data(), 0, row_values * sizeof(std::uint32_t));
      for (std::uint32_t y = row.begin; y < row.end; ++y) {
        accumulate_row(source.row(y), sums.data(), row_values);
      }
    }

    std::uint8_t* out = output.data + std::size_t{j} * output.stride();
    for (std::uint32_t i = 0; i < size.width; ++i) {
      const Span& column = columns[i];
      for (std::uint32_t c = 0; c < channels; ++c) {
        float value;
        if (column.blend) {
          const std::size_t a = std::size_t{column.begin} * channels + c;
          const std::size_t b = std::size_t{column.next} * channels + c;
          const float left = row_blend ? blended[a] : static_cast<float>(sums[a]) / row_count;
          const float right = row_blend ? blended[b] : static_cast<float>(sums[b]) / row_count;
          value = left + (right - left) * column.fraction;
        } else if (!row_blend) {
          // Exact integer mean, halves rounded up.
          std::uint64_t total = 0;
          for (std::uint32_t x = column.begin; x < column.end; ++x) {
            total += sums[std::size_t{x} * channels + c];
          }
          const std::uint64_t count = std::uint64_t{row_count} * (column.end - column.begin);
          out[std::size_t{i} * channels + c] =
              static_cast<std::uint8_t>((2 * total + count) / (2 * count));
          continue;
        } else {
          float total = 0;
          for (std::uint32_t x = column.begin; x < column.end; ++x) {
            total += blended[std::size_t{x} * channels + c];
          }
          value = total / static_cast<float>(column.end - column.begin);
        }
        out[std::size_t{i} * channels + c] = round_to_byte(value);
      }
    }
  }
  return output;
}

}  // namespace kavri
