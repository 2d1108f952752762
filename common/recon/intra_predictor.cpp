/*
 * Predicts intra blocks in place from the samples around them. The availability word holds the
 * missing neighbours in two groups of four bits, the low one for the upper half of the macroblock
 * and the next for the lower half; a table turns a group into the flags of a single 4x4 block. A
 * mode is checked for range and against the missing neighbours before anything is written. The 4x4
 * and 8x8 modes work on a copy of the border, laid out as one line, while the larger ones read the
 * picture directly. The word must be set before a macroblock's blocks are predicted.
 */
#include "common/recon/intra_predictor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/macroblock/macroblock_neighbourhood.h"

namespace quarvel {
namespace {

// The members of a set of neighbours: the missing ones, as in the availability word, or the wanted ones.
enum Neighbour : unsigned {
  kLeft = kNoLeft,
  kAbove = kNoAbove,
  kAboveLeft = kNoAboveLeft,
  kAboveRight = kNoAboveRight
};
constexpr unsigned kSurround = kLeft | kAbove | kAboveLeft;

// The 16x16 modes share the numbers 0 to 2, with 3 for plane. Mode 8, horizontal-up, has no name
// here and is the default case of predictNxN.
enum ModeNxN { kVertical, kHorizontal, kDc, kDownLeft, kDownRight, kVerticalRight, kHorizontalDown, kVerticalLeft };
enum ModeChroma { kChromaDc, kChromaHorizontal, kChromaVertical };

// The neighbours that each mode cannot do without.
constexpr unsigned kNeededNxN[kIntraNxNModes] = {kAbove,    kLeft,     0,      kAbove, kSurround,
                                                 kSurround, kSurround, kAbove, kLeft};
constexpr unsigned kNeeded16x16[kIntra16x16Modes] = {kAbove, kLeft, 0, kSurround};
constexpr unsigned kNeededChroma[kIntraChromaModes] = {0, kLeft, kAbove, kSurround};

// The flags of a 4x4 block (0 to 7) within one half of the macroblock.
constexpr uint8_t blockFlags(unsigned half, int index) {
  const int column = index & 3;
  const auto from = [half](Neighbour neighbour, Neighbour flag) { return half & neighbour ? flag : 0u; };
  unsigned flags = column == 0 ? half & kLeft : 0;
  // In the second row the block above lies in the same half, and the corner of column 0 belongs to
  // the left neighbour. Above and to the right of columns 1 and 3 lies a block that is decoded
  // later, so it counts as missing. With only kLeft missing, block 4 gets kLeft and kAboveLeft,
  // and block 5 gets kAboveRight.
  if (index >= 4) return flags | (column == 0 ? from(kLeft, kAboveLeft) : 0) | (column & 1 ? kAboveRight : 0u);
  return flags | (half & kAbove) | from(column == 0 ? kAboveLeft : kAbove, kAboveLeft) |
         from(column == 3 ? kAboveRight : kAbove, kAboveRight);
}

constexpr auto kBlockFlags = [] {
  std::array<std::array<uint8_t, 8>, 16> table{};
  for (unsigned half = 0; half < 16; ++half) {
    for (int index = 0; index < 8; ++index) table[half][index] = blockFlags(half, index);
  }
  return table;
}();

template <int kWidth>
void copyRow(Sample* to, const Sample* from) {
  std::memcpy(to, from, kWidth * sizeof(Sample));
}

// Row y is the part of `line` that starts at y * step.
template <int kSize>
void slide(Block block, const Sample* line, int step) {
  // With a negative step the rows start before `line`: a 4x4 block at step -1 reads line[-3] to
  // line[3].
  for (int y = 0; y < kSize; ++y) copyRow<kSize>(block.row(y), line + y * step);
}

// Even rows come from one line and odd rows from another; both move by `step` every other row.
template <int kSize>
void slideInTurn(Block block, const Sample* even, const Sample* odd, int step) {
  for (int y = 0; y < kSize; ++y) copyRow<kSize>(block.row(y), (y & 1 ? odd : even) + y / 2 * step);
}

template <int kSize>
void fill(Block block, int value) {
  for (int y = 0; y < kSize; ++y) std::fill_n(block.row(y), kSize, static_cast<Sample>(value));
}

template <int kSize>
void extendAbove(Block block) {
  Sample above[kSize];
  copyRow<kSize>(above, block.row(-1));
  slide<kSize>(block, above, 0);
}

template <int kSize>
void extendLeft(Block block, const Sample* left, ptrdiff_t step) {
  // The step is the stride when the column is read from a picture and -1 when it is read from a
  // Border, where the left column runs backwards.
  for (int y = 0; y < kSize; ++y) std::fill_n(block.row(y), kSize, Sample{left[y * step]});
}

// The mean of the sides that are not missing.
template <int kSize>
int meanOfSides(const Sample* above, const Sample* left, ptrdiff_t leftStep, unsigned missing, int bitDepth) {
  int sum = 0, count = 0;
  if (!(missing & kAbove)) {
    for (int x = 0; x < kSize; ++x) sum += above[x];
    count += kSize;
  }
  if (!(missing & kLeft)) {
    for (int y = 0; y < kSize; ++y) sum += left[y * leftStep];
    count += kSize;
  }
  // The count is kSize or twice that, so a shift can divide: two sides of four give (sum + 4) >>
  // 3. With no side at all the result is mid-grey, 128 at 8 bits.
  return count ? (sum + count / 2) >> std::countr_zero(static_cast<unsigned>(count)) : 1 << (bitDepth - 1);
}

// The neighbours of a 4x4 or 8x8 block as one line: position 0 is the corner, the row above follows it and the left
// column precedes it. Both ends repeat their last sample.
template <int kSize>
class Border {
 public:
  Sample& operator[](int position) { return m_aSamples[kCorner + position]; }
  const Sample& operator[](int position) const { return m_aSamples[kCorner + position]; }

  Sample twoTap(int position) const {
    return static_cast<Sample>(((*this)[position] + (*this)[position + 1] + 1) >> 1);
  }
  Sample threeTap(int position) const {
    return static_cast<Sample>(((*this)[position - 1] + 2 * (*this)[position] + (*this)[position + 1] + 2) >> 2);
  }

  // Reads the `wanted` neighbours.
  void load(ConstBlock block, unsigned wanted) {
    Border& self = *this;
    if (wanted & kAboveLeft) self[0] = block.at(-1, -1);
    if (wanted & kAbove) {
      copyRow<kSize>(&self[1], block.row(-1));
      if (wanted & kAboveRight) {
        copyRow<kSize>(&self[kSize + 1], &block.at(kSize, -1));
      } else {
        std::fill_n(&self[kSize + 1], kSize, block.at(kSize - 1, -1));
      }
      // The repeated end gives threeTap(2 * kSize) the weights 1 and 3 that the last diagonal
      // sample needs.
      self[2 * kSize + 1] = self[2 * kSize];
    }
    if (wanted & kLeft) {
      for (int y = 0; y < kSize; ++y) self[-1 - y] = block.at(-1, y);
      self[-kSize - 1] = self[-kSize];
    }
  }

  // The same with the reference filter of clause 8.3.2.2.1.
  void loadFiltered(ConstBlock block, unsigned wanted) {
    // The filter has to read unfiltered samples, so they go into a line of their own first.
    Border raw;
    raw.load(block, wanted);
    Border& self = *this;
    if (wanted & kAbove) {
      // Without a corner, the first sample above is used twice, which makes the first filtered one
      // (3 * p0 + p1 + 2) >> 2. The left side below puts its own sample there, so it must wait
      // until the row above is done.
      if (!(wanted & kAboveLeft)) raw[0] = raw[1];
      for (int i = 1; i <= 2 * kSize; ++i) self[i] = raw.threeTap(i);
      self[2 * kSize + 1] = self[2 * kSize];
    }
    if (wanted & kLeft) {
      if (!(wanted & kAboveLeft)) raw[0] = raw[-1];
      for (int i = -kSize; i < 0; ++i) self[i] = raw.threeTap(i);
      self[-kSize - 1] = self[-kSize];
    }
    // Only modes that need the whole of kSurround read the corner, and for them all three inputs
    // were loaded.
    self[0] = raw.threeTap(0);
  }

 private:
  static constexpr int kCorner = kSize + 1;
  Sample m_aSamples[3 * kSize + 3] = {};
};

template <int kSize>
void predictDiagonalDownLeft(Block block, const Border<kSize>& border) {
  Sample line[2 * kSize - 1];
  for (int i = 0; i < 2 * kSize - 1; ++i) line[i] = border.threeTap(i + 2);
  slide<kSize>(block, line, 1);
}

template <int kSize>
void predictDiagonalDownRight(Block block, const Border<kSize>& border) {
  Sample line[2 * kSize - 1];
  // Row y starts at line + kSize - 1 - y, so the sample at (x, y) is threeTap(x - y) and the main
  // diagonal is the filtered corner.
  for (int i = 0; i < 2 * kSize - 1; ++i) line[i] = border.threeTap(i + 1 - kSize);
  slide<kSize>(block, line + kSize - 1, -1);
}

template <int kSize>
void predictVerticalRight(Block block, const Border<kSize>& border) {
  // The pattern moves right by one sample every other row, and the kExtra entries in front hold
  // what moves in from the left column: in a 4x4 block, row 2 starts with threeTap(-1) and row 3
  // with threeTap(-2).
  constexpr int kExtra = kSize / 2 - 1;
  Sample even[kSize + kExtra], odd[kSize + kExtra];
  for (int x = -kExtra; x < kSize; ++x) {
    even[kExtra + x] = x >= 0 ? border.twoTap(x) : border.threeTap(2 * x + 1);
    odd[kExtra + x] = border.threeTap(x >= 0 ? x : 2 * x);
  }
  slideInTurn<kSize>(block, even + kExtra, odd + kExtra, -1);
}

template <int kSize>
void predictVerticalLeft(Block block, const Border<kSize>& border) {
  constexpr int kLength = kSize + kSize / 2 - 1;
  Sample even[kLength], odd[kLength];
  for (int x = 0; x < kLength; ++x) {
    even[x] = border.twoTap(x + 1);
    odd[x] = border.threeTap(x + 2);
  }
  slideInTurn<kSize>(block, even, odd, 1);
}

template <int kSize>
void predictHorizontalDown(Block block, const Border<kSize>& border) {
  // The line runs from the bottom of the left column up to the corner and on along the row above.
  // Each row starts two entries before the previous one: in a 4x4 block, row 0 is twoTap(-1),
  // threeTap(0), threeTap(1), threeTap(2), and row 3 starts at line[0].
  Sample line[3 * kSize - 2];
  for (int i = 0; i < kSize; ++i) {
    line[2 * i] = border.twoTap(i - kSize);
    line[2 * i + 1] = border.threeTap(i - kSize + 1);
  }
  for (int i = 0; i < kSize - 2; ++i) line[2 * kSize + i] = border.threeTap(i + 1);
  slide<kSize>(block, line + 2 * kSize - 2, -2);
}

template <int kSize>
void predictHorizontalUp(Block block, const Border<kSize>& border) {
  Sample line[3 * kSize - 2];
  for (int i = 0; i < kSize - 1; ++i) {
    line[2 * i] = border.twoTap(-2 - i);
    line[2 * i + 1] = border.threeTap(-2 - i);
  }
  // Below the last left sample there is nothing to interpolate with, so the rest of the line
  // repeats it. The last row of a 4x4 block starts at line[6] and consists of it alone.
  std::fill_n(line + 2 * kSize - 2, kSize, border[-kSize]);
  slide<kSize>(block, line, 2);
}

template <int kSize>
ResultCode predictNxN(Block block, int mode, unsigned missing, int bitDepth) {
  if (kNeededNxN[mode] & missing) return ResultCode::Unavailable;
  // The corner and the samples above right are asked for in every mode, as the 8x8 reference
  // filter uses them where they exist. Missing ones are masked out before loading, so they are
  // never read.
  const unsigned wanted = (mode == kDc ? kSurround : kNeededNxN[mode] | kAboveLeft) | kAboveRight;
  Border<kSize> border;
  if constexpr (kSize == 8) {
    border.loadFiltered(block, wanted & ~missing);
  } else {
    border.load(block, wanted & ~missing);
  }
  switch (mode) {
    case kVertical: slide<kSize>(block, &border[1], 0); break;
    case kHorizontal: extendLeft<kSize>(block, &border[-1], -1); break;
    case kDc: fill<kSize>(block, meanOfSides<kSize>(&border[1], &border[-kSize], 1, missing, bitDepth)); break;
    case kDownLeft: predictDiagonalDownLeft(block, border); break;
    case kDownRight: predictDiagonalDownRight(block, border); break;
    case kVerticalRight: predictVerticalRight(block, border); break;
    case kHorizontalDown: predictHorizontalDown(block, border); break;
    case kVerticalLeft: predictVerticalLeft(block, border); break;
    default: predictHorizontalUp(block, border);
  }
  return ResultCode::Ok;
}

// Clauses 8.3.3.4 and 8.3.4.4.
template <int kSize>
void predictPlane(Block block, int bitDepth) {
  // The sums run to i = kSize / 2, where kCentre - i is -1, the corner. At (kCentre, kCentre) both
  // gradient terms vanish and the result is the rounded mean of the two far end samples.
  constexpr int kCentre = kSize / 2 - 1, kGain = kSize == 16 ? 5 : 34;
  int horizontal = 0, vertical = 0;
  for (int i = 1; i <= kSize / 2; ++i) {
    horizontal += i * (block.at(kCentre + i, -1) - block.at(kCentre - i, -1));
    vertical += i * (block.at(-1, kCentre + i) - block.at(-1, kCentre - i));
  }
  const int a = 16 * (block.at(-1, kSize - 1) + block.at(kSize - 1, -1));
  const int b = (kGain * horizontal + 32) >> 6, c = (kGain * vertical + 32) >> 6;
  const int max = maxSampleValue(bitDepth);
  for (int y = 0; y < kSize; ++y) {
    const int start = a - b * kCentre + c * (y - kCentre) + 16;
    Sample* row = block.row(y);
    for (int x = 0; x < kSize; ++x) row[x] = static_cast<Sample>(clip3(0, max, (start + b * x) >> 5));
  }
}

// Clause 8.3.4.1 to 8.3.4.3: the blocks off the diagonal prefer the side that they touch.
void predictChromaDc(Block block, unsigned availability, int bitDepth) {
  for (int index = 0; index < 4; ++index) {
    const int x = 4 * (index & 1), y = 4 * (index >> 1);
    // The row above serves all four blocks, but the left column can be missing in one half only,
    // so the lower blocks look at the second group of the word.
    unsigned missing = (availability & kAbove) | (availability >> (y ? 4 : 0) & kLeft);
    // With both sides present, the top right block drops the left side and the bottom left block
    // drops the row above. If one side is missing, the other is used, whichever the block touches.
    if (missing == 0 && x != y) missing = x ? kLeft : kAbove;
    fill<4>(block.offset(x, y),
            meanOfSides<4>(block.offset(x, -1).data, block.offset(-1, y).data, block.stride, missing, bitDepth));
  }
}

constexpr bool isMode(int mode, int modes) { return mode >= 0 && mode < modes; }

}  // namespace

void IntraPredictor::setBitDepths(int luma, int chroma) {
  m_iBitDepthLuma = luma;
  m_iBitDepthChroma = chroma;
}

unsigned IntraPredictor::getBlockAvailability(int index) const {
  return kBlockFlags[m_uiAvailability >> (index & 8 ? 4 : 0) & 15][index & 7];
}

ResultCode IntraPredictor::predict4x4(Block block, int mode, int index) const {
  if (!isMode(mode, kIntraNxNModes)) return ResultCode::Failure;
  return predictNxN<4>(block, mode, getBlockAvailability(index), m_iBitDepthLuma);
}

ResultCode IntraPredictor::predict8x8(Block block, int mode, int index) const {
  if (!isMode(mode, kIntraNxNModes)) return ResultCode::InvalidValue;
  // The samples above right of an 8x8 block are those of the second 4x4 block in its top row; the
  // other flags come from the first.
  const unsigned missing = (getBlockAvailability(index) & kSurround) | (getBlockAvailability(index + 1) & kAboveRight);
  return predictNxN<8>(block, mode, missing, m_iBitDepthLuma);
}

ResultCode IntraPredictor::predict16x16(Block luma, int mode) const {
  if (!isMode(mode, kIntra16x16Modes)) return ResultCode::Failure;
  // A side that is missing in either half counts as missing for the whole macroblock.
  const unsigned missing = getMbAvailability();
  if (kNeeded16x16[mode] & missing) return ResultCode::Unavailable;
  const Sample* left = luma.data - 1;
  switch (mode) {
    case kVertical: extendAbove<kMbSize>(luma); break;
    case kHorizontal: extendLeft<kMbSize>(luma, left, luma.stride); break;
    case kDc:
      fill<kMbSize>(luma, meanOfSides<kMbSize>(luma.row(-1), left, luma.stride, missing, m_iBitDepthLuma));
      break;
    default: predictPlane<kMbSize>(luma, m_iBitDepthLuma);
  }
  return ResultCode::Ok;
}

ResultCode IntraPredictor::predictChroma(const Planes& mb, int mode) const {
  if (!isMode(mode, kIntraChromaModes)) return ResultCode::Failure;
  if (kNeededChroma[mode] & getMbAvailability()) return ResultCode::Unavailable;
  for (const Block block : {mb[kCb], mb[kCr]}) {
    switch (mode) {
      case kChromaDc: predictChromaDc(block, m_uiAvailability, m_iBitDepthChroma); break;
      case kChromaHorizontal: extendLeft<8>(block, block.data - 1, block.stride); break;
      case kChromaVertical: extendAbove<8>(block); break;
      default: predictPlane<8>(block, m_iBitDepthChroma);
    }
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
