#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/base/video_format.h"

namespace quarvel {

// Signed, because the same buffers hold residuals.
using Sample = int16_t;

// A rectangle of samples that somebody else owns. Its size is known from the context.
template <class T>
struct BlockView {
  T* data = nullptr;
  ptrdiff_t stride = 0;  // in samples

  constexpr T* row(int y) const { return data + y * stride; }
  constexpr T& at(int x, int y) const { return data[y * stride + x]; }
  constexpr BlockView offset(int x, int y) const { return {data + y * stride + x, stride}; }
  constexpr operator BlockView<const T>() const requires(!std::is_const_v<T>) { return {data, stride}; }
};

using Block = BlockView<Sample>;
using ConstBlock = BlockView<const Sample>;

// The same area of the three planes: a whole picture, a macroblock or a partition.
template <class T>
struct PlanesView {
  std::array<BlockView<T>, kPlanes> planes;

  constexpr BlockView<T> operator[](int plane) const { return planes[plane]; }

  // x and y are even numbers of luma samples.
  constexpr PlanesView offset(int x, int y) const {
    return {{planes[kLuma].offset(x, y), planes[kCb].offset(x >> 1, y >> 1), planes[kCr].offset(x >> 1, y >> 1)}};
  }
  constexpr operator PlanesView<const T>() const requires(!std::is_const_v<T>) {
    return {{planes[kLuma], planes[kCb], planes[kCr]}};
  }
};

using Planes = PlanesView<Sample>;
using ConstPlanes = PlanesView<const Sample>;

}  // namespace quarvel
