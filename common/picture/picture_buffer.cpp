/*
 * Performs whole-picture arithmetic on the visible samples of a buffer's three planes. Most
 * operations hand a small per-sample function to combine(), which walks the planes row by row and
 * narrows each result to Sample. Sums and differences may leave the displayable range in between;
 * exportSamples and clip bring them back into it.
 */
#include "common/picture/picture_buffer.h"

#include <algorithm>

#include "common/picture/mb_samples.h"

namespace quarvel {
namespace {

// dst = operation(a, b, largest sample value), for every visible sample.
template <class Operation>
void combine(const VideoFormat& format, const Planes& dst, const ConstPlanes& a, const ConstPlanes& b,
             Operation operation) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int width = format.planeWidth(plane);
    const auto max = static_cast<Sample>(format.maxSample(plane));
    for (int y = 0; y < format.planeHeight(plane); ++y) {
      Sample* out = dst[plane].row(y);
      const Sample *left = a[plane].row(y), *right = b[plane].row(y);
      // Both operands are read before the result is stored at the same position, so dst may be the
      // same planes as a or b.
      for (int x = 0; x < width; ++x) out[x] = static_cast<Sample>(operation(left[x], right[x], max));
    }
  }
}

}  // namespace

void PictureBuffer::clear() {
  for (int plane = 0; plane < kPlanes; ++plane) {
    for (int y = 0; y < m_cFormat.planeHeight(plane); ++y) {
      std::fill_n(m_cPlanes[plane].row(y), m_cFormat.planeWidth(plane), Sample{0});
    }
  }
}

// Takes the samples unchanged, without the clipping that exportSamples applies.
void PictureBuffer::importSamples(const ConstPlanes& source) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    copyBlock(m_cPlanes[plane], source[plane], m_cFormat.planeWidth(plane), m_cFormat.planeHeight(plane));
  }
}

void PictureBuffer::exportSamples(const Planes& target) const {
  combine(m_cFormat, target, m_cPlanes, m_cPlanes,
          [](Sample a, Sample, Sample max) { return clip3<Sample>(0, max, a); });
}

// Exporting onto its own planes clips in place.
void PictureBuffer::clip() { exportSamples(m_cPlanes); }

void PictureBuffer::add(const PictureBuffer& other) {
  combine(m_cFormat, m_cPlanes, m_cPlanes, other.m_cPlanes, [](Sample a, Sample b, Sample) { return a + b; });
}

void PictureBuffer::subtract(const PictureBuffer& a, const PictureBuffer& b) {
  combine(m_cFormat, m_cPlanes, a.m_cPlanes, b.m_cPlanes, [](Sample x, Sample y, Sample) { return x - y; });
}

void PictureBuffer::setSumClipped(const PictureBuffer& a, const PictureBuffer& b) {
  combine(m_cFormat, m_cPlanes, a.m_cPlanes, b.m_cPlanes,
          [](Sample x, Sample y, Sample max) { return clip3<Sample>(0, max, static_cast<Sample>(x + y)); });
}

void PictureBuffer::blend(const PictureBuffer& other, double factor) {
  // The factor becomes a weight in 256ths, rounded to the nearest for factors from 0 up. At 0.25
  // the weight is 64, so own 100 and theirs 200 give (12800 + 19200 + 128) >> 8 = 125.
  const int weight = static_cast<int>(factor * 256 + 0.5);
  combine(m_cFormat, m_cPlanes, m_cPlanes, other.m_cPlanes,
          [weight](Sample own, Sample theirs, Sample) { return (weight * theirs + (256 - weight) * own + 128) >> 8; });
}

std::array<double, kPlanes> PictureBuffer::getSquaredErrors(const ConstPlanes& source) const {
  std::array<double, kPlanes> errors{};
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int width = m_cFormat.planeWidth(plane), max = m_cFormat.maxSample(plane);
    uint64_t sum = 0;
    for (int y = 0; y < m_cFormat.planeHeight(plane); ++y) {
      const Sample *own = m_cPlanes[plane].row(y), *theirs = source[plane].row(y);
      for (int x = 0; x < width; ++x) {
        // Own samples are clipped for the comparison but stay unclipped in the buffer. A negative
        // difference wraps as unsigned, yet its square comes out right modulo 2^32: -3 still gives
        // 9.
        const auto difference = static_cast<uint32_t>(theirs[x] - clip3<int>(0, max, own[x]));
        sum += difference * difference;
      }
    }
    // The sum stays a 64-bit integer until the plane is done, so no rounding builds up from sample
    // to sample.
    errors[plane] = static_cast<double>(sum);
  }
  return errors;
}

}  // namespace quarvel
