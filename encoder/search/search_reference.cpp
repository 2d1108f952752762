/*
 * Prepares a reference picture for the motion search: luma with repeated edges, its half-sample
 * planes, the sums of all 4x4 tiles and, on request, padded chroma. One allocation holds the
 * sample planes, so a quarter-sample position can be stored as two offsets from the full-sample
 * plane, whose samples are averaged. Padding has to precede interpolation and summing, which both
 * read into the margins.
 */
#include "encoder/search/search_reference.h"

#include <algorithm>
#include <vector>

namespace quarvel {
namespace {

constexpr int kMargin = 32;
// The outer 4 samples serve only as input: the six-tap filter reaches up to 3 samples beyond a
// position, and so do the tile sums.
constexpr int kInterpolatedMargin = kMargin - 4;
static_assert(kInterpolatedMargin > kSearchReachBefore && kInterpolatedMargin > kSearchReachAfter + kMbSize);

// The rows of `memory` that hold a plane with its margins.
template <class T>
BlockView<T> viewOf(T* memory, int width, int margin) {
  // The view starts at sample (0, 0), so coordinates down to -margin are valid.
  return BlockView<T>{memory, width + 2 * margin}.offset(margin, margin);
}

void copyPadded(Block padded, ConstBlock plane, BlockSize size, int margin) {
  for (int y = -margin; y < size.height + margin; ++y) {
    // Clamping the row repeats the first and last lines, and with the fills below the corners too.
    const Sample* row = plane.row(clip3(0, size.height - 1, y));
    std::fill_n(padded.row(y) - margin, margin, row[0]);
    std::copy_n(row, size.width, padded.row(y));
    std::fill_n(padded.row(y) + size.width, margin, row[size.width - 1]);
  }
}

void sumTiles(BlockView<uint16_t> sums, ConstBlock samples, BlockSize area) {
  // Each tile adds four neighbouring column sums, hence 3 extra columns. With 12-bit samples a
  // tile reaches at most 16 * 4095 = 65520, which fits 16 bits.
  std::vector<uint16_t> columns(area.width + 3);
  for (int y = 0; y < area.height; ++y) {
    const ConstBlock rows = samples.offset(0, y);
    for (int x = 0; x < area.width + 3; ++x) columns[x] = rows.at(x, 0) + rows.at(x, 1) + rows.at(x, 2) + rows.at(x, 3);
    for (int x = 0; x < area.width; ++x) sums.at(x, y) = columns[x] + columns[x + 1] + columns[x + 2] + columns[x + 3];
  }
}

// Clause 8.4.2.2.1: a diagonal quarter position averages the horizontal and the vertical half sample next to it.
void locateFractions(SearchPlanes& planes) {
  const auto offsetOf = [&](int halfX, int halfY) {
    // The low bit of each half-sample coordinate picks the plane, the rest the sample in it.
    return &planes.luma[(halfX & 1) + 2 * (halfY & 1)].at(halfX >> 1, halfY >> 1) - planes.luma[kFullSample].data;
  };
  for (int fraction = 0; fraction < kQuarterFractions; ++fraction) {
    const int x = fraction & 3, y = fraction >> 2;
    if (x & y & 1) {
      // For x = 3, y = 1 these are the horizontal half sample of this row and the vertical one a
      // column to the right.
      planes.fractionOffsets[fraction] = {offsetOf(1, y - 1), offsetOf(x - 1, 1)};
    } else {
      // For x = 1, y = 0 this pairs the full sample with the half sample to its right. With x and
      // y both even the two offsets are equal, and averaging changes nothing.
      planes.fractionOffsets[fraction] = {offsetOf(x >> 1, y >> 1), offsetOf((x + 1) >> 1, (y + 1) >> 1)};
    }
  }
}

}  // namespace

void buildSearchPlanes(const Picture& reference, const SubpelInterpolator& interpolator, bool withChroma) {
  SearchPlanes& planes = reference.getSearchPlanes();
  const BlockSize size = {reference.getFormat().width, reference.getFormat().height};
  const size_t planeSize = static_cast<size_t>(size.width + 2 * kMargin) * (size.height + 2 * kMargin);
  // Both chroma planes have half the width, height and margin, so each takes a quarter of a luma
  // plane. Resizing comes before any view is made, as it may move the memory.
  planes.samples.resize(kHalfSamplePhases * planeSize + (withChroma ? planeSize / 2 : 0));
  planes.sums.resize(planeSize);

  Sample* memory = planes.samples.data();
  for (Block& phase : planes.luma) {
    phase = viewOf(memory, size.width, kMargin);
    memory += planeSize;
  }
  planes.tileSums = viewOf(planes.sums.data(), size.width, kMargin);
  locateFractions(planes);

  copyPadded(planes.luma[kFullSample], reference[kLuma], size, kMargin);
  const BlockSize area = {size.width + 2 * kInterpolatedMargin, size.height + 2 * kInterpolatedMargin};
  const HalfSamplePlanes corner = HalfSamplePlanes{planes.luma}.offset(-kInterpolatedMargin, -kInterpolatedMargin);
  interpolator.interpolatePicture(corner, area);
  sumTiles(planes.tileSums.offset(-kInterpolatedMargin, -kInterpolatedMargin), corner.phases[kFullSample], area);

  for (int plane = kCb; withChroma && plane < kPlanes; ++plane, memory += planeSize / 4) {
    planes.chroma[plane - kCb] = viewOf(memory, size.width / 2, kMargin / 2);
    copyPadded(planes.chroma[plane - kCb], reference[plane], size.halved(), kMargin / 2);
  }
  // Set last, as matchOf() skips the build once it is true.
  planes.valid = true;
}

}  // namespace quarvel
