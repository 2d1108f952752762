/*
 * Adds, subtracts, clips, tests and smooths the samples of one macroblock: a 16x16 luma block and
 * two 8x8 chroma blocks. The arithmetic goes through combineMb, which applies a per-sample
 * operation block by block, while isZeroMb and the luma mask test four samples at a time as one
 * 64-bit word. Nothing is kept between calls.
 */
#include "common/picture/mb_samples.h"

#include <cstdint>

namespace quarvel {
namespace {

// Rows pass through locals, so that the compiler may vectorise although dst overlaps an operand.
template <int Size, class Operation>
void combineBlock(Block dst, ConstBlock a, ConstBlock b, Operation operation) {
  for (int y = 0; y < Size; ++y) {
    Sample left[Size], right[Size];
    std::memcpy(left, a.row(y), sizeof left);
    std::memcpy(right, b.row(y), sizeof right);
#pragma GCC unroll 1
    for (int x = 0; x < Size; ++x) left[x] = operation(left[x], right[x]);
    std::memcpy(dst.row(y), left, sizeof left);
  }
}

template <class Operation>
void combineMb(const Planes& dst, const ConstPlanes& a, const ConstPlanes& b, Operation luma, Operation chroma) {
  combineBlock<16>(dst[kLuma], a[kLuma], b[kLuma], luma);
  combineBlock<8>(dst[kCb], a[kCb], b[kCb], chroma);
  combineBlock<8>(dst[kCr], a[kCr], b[kCr], chroma);
}

uint64_t loadFourSamples(const Sample* samples) {
  uint64_t word;
  std::memcpy(&word, samples, sizeof word);
  return word;
}

bool hasNonZeroBlock(ConstBlock block) {
  return (loadFourSamples(block.row(0)) | loadFourSamples(block.row(1)) | loadFourSamples(block.row(2)) |
          loadFourSamples(block.row(3))) != 0;
}

// Filters in place and leaves both end samples as they are. `previous` holds the unfiltered left
// neighbour, since line[] already has the filtered one: 0, 8, 0, 0 becomes 0, 4, 2, 0, where
// reading back the 4 would give 1 in third place.
void smoothLine(Sample* line, ptrdiff_t step, int length) {
  int previous = line[0];
  for (int i = 1; i + 1 < length; ++i) {
    const int current = line[i * step];
    line[i * step] = static_cast<Sample>((previous + 2 * current + line[(i + 1) * step] + 2) >> 2);
    previous = current;
  }
}

}  // namespace

// memmove, unlike the fixed-size template's memcpy, permits a row to overlap its source.
void copyBlock(Block dst, ConstBlock src, int width, int height) {
  for (int y = 0; y < height; ++y) std::memmove(dst.row(y), src.row(y), width * sizeof(Sample));
}

void addMb(const Planes& dst, const ConstPlanes& a, const ConstPlanes& b) {
  const auto add = [](Sample x, Sample y) { return static_cast<Sample>(x + y); };
  combineMb(dst, a, b, add, add);
}

void subtractMb(const Planes& dst, const ConstPlanes& a, const ConstPlanes& b) {
  const auto subtract = [](Sample x, Sample y) { return static_cast<Sample>(x - y); };
  combineMb(dst, a, b, subtract, subtract);
}

void addMbClipped(const Planes& dst, const ConstPlanes& a, const ConstPlanes& b, const VideoFormat& format) {
  // Both calls return closures of one type, differing just in `max`, as combineMb's single
  // Operation parameter requires. With a maximum of 255, 250 + 10 gives 255 and 3 - 10 gives 0.
  const auto addUpTo = [](Sample max) {
    return [max](Sample x, Sample y) { return clip3<Sample>(0, max, static_cast<Sample>(x + y)); };
  };
  combineMb(dst, a, b, addUpTo(format.maxSample(kLuma)), addUpTo(format.maxSample(kCb)));
}

void clipMb(const Planes& mb, const VideoFormat& format) {
  const auto clipTo = [](Sample max) { return [max](Sample x, Sample) { return clip3<Sample>(0, max, x); }; };
  // The operation ignores its second operand, so the macroblock is passed again to fill the place.
  combineMb(mb, mb, mb, clipTo(format.maxSample(kLuma)), clipTo(format.maxSample(kCb)));
}

bool isZeroMb(const ConstPlanes& mb) {
  if (getNonZeroLumaBlocks(mb[kLuma]) != 0) return false;
  uint64_t any = 0;
  for (const int plane : {kCb, kCr}) {
    for (int y = 0; y < 8; ++y) any |= loadFourSamples(mb[plane].row(y)) | loadFourSamples(mb[plane].row(y) + 4);
  }
  return any == 0;
}

unsigned getNonZeroLumaBlocks(ConstBlock luma) {
  unsigned mask = 0;
  for (int block = 0; block < 16; ++block) mask |= hasNonZeroBlock(luma.offset(4 * (block & 3), block & 12)) << block;
  return mask;
}

unsigned getNonZeroBlockMask(const ConstPlanes& mb) {
  unsigned mask = getNonZeroLumaBlocks(mb[kLuma]);
  for (int y = 0; y < 8; ++y) {
    // A chroma 2x2 square lies under one luma 4x4 block: chroma sample (5, 3) sets bit 4 * 1 + 2 =
    // 6, the block at luma (8, 4).
    for (int x = 0; x < 8; ++x) mask |= ((mb[kCb].at(x, y) | mb[kCr].at(x, y)) != 0) << (4 * (y / 2) + x / 2);
  }
  return mask;
}

void smoothMacroblock(const Planes& mb) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int size = kMbSize >> planeShift(plane);
    for (int y = 0; y < size; ++y) smoothLine(mb[plane].row(y), 1, size);
    // The columns run over the rows' results, so the order of the two passes affects the rounding.
    for (int x = 0; x < size; ++x) smoothLine(mb[plane].data + x, mb[plane].stride, size);
  }
}

}  // namespace quarvel
