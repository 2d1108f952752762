/*
 * Predicts blocks at fractional positions for the cases that the inline fast paths of the class
 * hand over, and fills and reads the half-sample planes. initSlice() turns the sequence parameters
 * into a filter choice through initFilters(); the const prediction methods then read that state.
 * The RCDO and signed filters treat a position as the mean of two points on the half-sample grid,
 * while the separable ones take their taps from a filter bank. predictFromPlanes() relies on
 * planes filled with the same luma filter.
 */
#include "common/recon/subpel_interpolator.h"

#include <algorithm>

#include "common/syntax/slice_header.h"

namespace quarvel {
namespace {

// `sampleAt` gets a view placed at the current sample, so it can read the neighbours. The cast
// does not clip: the functor has to return a value that fits a Sample.
template <class SampleAt>
void fillBlock(Block dst, ConstBlock src, BlockSize size, SampleAt sampleAt) {
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) dst.at(x, y) = static_cast<Sample>(sampleAt(src.offset(x, y)));
  }
}

// The taps for each quarter fraction; both passes together gain 2^shift.
struct FilterBank {
  // Indexed by the fraction; the second tap belongs to the sample at or before the position.
  FourTaps taps[4];
  // Each row of taps sums to 16 or to 4, so two passes gain 16 * 16 = 2^8 or 4 * 4 = 2^4. New taps
  // must keep sum and shift in step, or flat areas change brightness.
  int shift;
};

constexpr FilterBank kFourTap{{{0, 16, 0, 0}, {-1, 14, 4, -1}, {-1, 9, 9, -1}, {-1, 4, 14, -1}}, 8};
constexpr FilterBank kLowPass{{{0, 16, 0, 0}, {-2, 14, 5, -1}, {-2, 10, 10, -2}, {-1, 5, 14, -2}}, 8};
constexpr FilterBank kBilinear{{{0, 4, 0, 0}, {0, 3, 1, 0}, {0, 2, 2, 0}, {0, 1, 3, 0}}, 4};
// Differs from kBilinear only at fraction 0, where {1, 2, 1} smooths whole-sample positions as
// well.
constexpr FilterBank kSmoothing{{{1, 2, 1, 0}, {0, 3, 1, 0}, {0, 2, 2, 0}, {0, 1, 3, 0}}, 4};

constexpr int kExactGridBits = 10;

// A point of the standard filter's grid, unrounded: it has kExactGridBits fractional bits.
int exactGridSample(ConstBlock at, HalfSamplePhase phase) {
  switch (phase) {
    case kFullSample: return at.data[0] << kExactGridBits;
    // The division binds tighter than the shift: one six-tap pass gains 5 bits, and the 5 added
    // here bring the sum to the scale of the centre point.
    case kHorizontalHalf: return sixTap(at.data, 1) << kExactGridBits / 2;
    case kVerticalHalf: return sixTap(at.data, at.stride) << kExactGridBits / 2;
    default:
      // Six unrounded horizontal sums, then one vertical pass over them. Entry 0 is the topmost
      // row, so the filter is started at the entry of row 0 and reads backwards from there.
      int sums[kFilterReachBefore + 1 + kFilterReachAfter];
      for (int y = -kFilterReachBefore; y <= kFilterReachAfter; ++y) {
        sums[y + kFilterReachBefore] = sixTap(at.row(y), 1);
      }
      return sixTap(sums + kFilterReachBefore, 1);
  }
}

int rcdoChromaSample(ConstBlock at, HalfSamplePhase phase) {
  switch (phase) {
    case kFullSample: return at.at(0, 0);
    case kHorizontalHalf: return (at.at(0, 0) + at.at(1, 0)) >> 1;
    case kVerticalHalf: return (at.at(0, 0) + at.at(0, 1)) >> 1;
    // The centre is the mean of the top right and bottom left samples only, rounded down.
    default: return (at.at(1, 0) + at.at(0, 1)) >> 1;
  }
}

// The roundings 6 and 1 are part of the format.
int rcdoLumaSample(ConstBlock at, HalfSamplePhase phase, SampleRange range) {
  // The six-tap and the 5, 5, -1, -1 filters can overshoot and are clipped. In a flat area of 100
  // the vertical one gives (1000 - 200 + 1) >> 3 = 100. The full and centre points are plain means
  // and need no clipping.
  switch (phase) {
    case kHorizontalHalf: return range.clip((sixTap(at.data, 1) + 6) >> 5);
    case kVerticalHalf: return range.clip((5 * (at.at(0, 0) + at.at(0, 1)) - at.at(0, -1) - at.at(0, 2) + 1) >> 3);
    default: return rcdoChromaSample(at, phase);
  }
}

template <class GridSample>
int sumOfPair(ConstBlock at, const GridPair& pair, GridSample gridSample) {
  return gridSample(at.offset(pair.first.dx, pair.first.dy), pair.first.phase) +
         gridSample(at.offset(pair.second.dx, pair.second.dy), pair.second.phase);
}

void predictLumaBlockRcdo(Block dst, ConstBlock src, MotionVector fraction, BlockSize size, SampleRange range) {
  const GridPair pair = grid::kRcdoRule[quarterFractionOf(fraction)];
  const auto gridSample = [range](ConstBlock at, HalfSamplePhase phase) { return rcdoLumaSample(at, phase, range); };
  fillBlock(dst, src, size, [&](ConstBlock at) { return (sumOfPair(at, pair, gridSample) + 1) >> 1; });
}

void predictChromaBlockRcdo(Block dst, ConstBlock src, MotionVector eighths, BlockSize size) {
  // Dropping the lowest bit makes 4 and 5 eighths both quarter 2. With the rounding of
  // roundChromaVector() added beforehand, 5 becomes 6 and gives quarter 3.
  const GridPair pair = grid::kRcdoRule[quarterFractionOf(eighths >> 1)];
  fillBlock(dst, src, size, [&](ConstBlock at) { return (sumOfPair(at, pair, rcdoChromaSample) + 1) >> 1; });
}

// The standard filter without clipping: the two points are averaged before the only rounding.
void predictSignedLumaBlock(Block dst, ConstBlock src, MotionVector fraction, BlockSize size) {
  const GridPair pair = grid::kStandardRule[quarterFractionOf(fraction)];
  fillBlock(dst, src, size, [&](ConstBlock at) {
    // The extra bit halves the sum of the two points in the same step that removes their
    // fractional bits.
    return roundSymmetrically(sumOfPair(at, pair, exactGridSample), kExactGridBits + 1);
  });
}

void predictSignedChromaBlock(Block dst, ConstBlock src, MotionVector eighths, BlockSize size) {
  fillBlock(dst, src, size, [&](ConstBlock at) {
    return roundSymmetrically(eighthSample(at.data, at.stride, eighths.x, eighths.y), 6);
  });
}

}  // namespace

void SubpelInterpolator::initSlice(const SliceHeader& header) {
  const SeqParameterSet& sps = header.getSps();
  const LumaFilter filter = sps.four_tap_motion_compensation_y ? LumaFilter::FourTap
                            : sps.rdco_motion_compensation_y   ? LumaFilter::Rcdo
                                                               : LumaFilter::Standard;
  // This call resets the chroma rounding, so the rounding of odd pictures must be set after it.
  initFilters(filter, sps.rdco_motion_compensation_c, sps.bit_depth_luma, sps.bit_depth_chroma);
  // RCDO chroma has quarter samples only: pictures round their vectors up and down in turn.
  if (m_bRcdoChroma && header.frame_num & 1) m_cChromaRounding = {1, 1};
}

void SubpelInterpolator::initFilters(LumaFilter lumaFilter, bool rcdoChroma, int bitDepthLuma, int bitDepthChroma) {
  m_pcKernels = &interpolationKernels(bitDepthLuma);
  m_pcChromaKernels = &interpolationKernels(bitDepthChroma);
  m_eLumaFilter = lumaFilter;
  m_bRcdoChroma = rcdoChroma;
  m_cChromaRounding = {};
  m_iMaxValue = maxSampleValue(bitDepthLuma);
}

void SubpelInterpolator::predictLumaBlockAlternative(Block dst, ConstBlock src, MotionVector fraction, BlockSize size,
                                                     const InterpolationOptions& options) const {
  const SampleRange range =
      options.clipping == Clipping::On ? SampleRange{0, static_cast<Sample>(m_iMaxValue)} : kSignedRange;
  const auto filterBy = [&](const FilterBank& bank, SampleRange limits) {
    m_pfSeparable(dst, src, size, {bank.taps[fraction.x], bank.taps[fraction.y], bank.shift, limits});
  };
  // Smoothing outranks the sequence's filter, which outranks the refinement filter. The smoothing
  // and bilinear taps are never negative, so their results stay within the range of their input
  // without a limit.
  if (options.smoothed) return filterBy(kSmoothing, kSignedRange);
  if (m_eLumaFilter == LumaFilter::FourTap) return filterBy(kFourTap, range);
  if (m_eLumaFilter == LumaFilter::Rcdo) return predictLumaBlockRcdo(dst, src, fraction, size, range);
  switch (options.refinementFilter) {
    case RefinementFilter::Bilinear: return filterBy(kBilinear, kSignedRange);
    case RefinementFilter::LowPass: return filterBy(kLowPass, range);
    // With the standard filter, predictLumaBlock() comes here only if some option differs from its
    // default, so clipping is off in this case.
    case RefinementFilter::None: return predictSignedLumaBlock(dst, src, fraction, size);
  }
}

void SubpelInterpolator::predictChromaBlocksAlternative(const Planes& dst, const ConstPlanes& src,
                                                        MotionVector fraction, BlockSize size) const {
  const auto predictBlock = m_bRcdoChroma ? predictChromaBlockRcdo : predictSignedChromaBlock;
  for (const int plane : {kCb, kCr}) predictBlock(dst[plane], src[plane], fraction, size);
}

void SubpelInterpolator::interpolatePicture(const HalfSamplePlanes& planes, BlockSize area) const {
  constexpr MotionVector kOffsets[kHalfSamplePhases] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
  // A width of 40 gives tiles at 0, 16 and min(32, 24) = 24; the overlap is merely computed twice.
  // An area below 16 would make the offset negative.
  for (int y = 0; y < area.height; y += kMbSize) {
    for (int x = 0; x < area.width; x += kMbSize) {
      // The last tile of a row or column may overlap the one before it.
      const HalfSamplePlanes tile =
          planes.offset(std::min(x, area.width - kMbSize), std::min(y, area.height - kMbSize));
      for (const int phase : {kHorizontalHalf, kVerticalHalf, kCentreHalf}) {
        predictLumaBlock(tile.phases[phase], tile.phases[kFullSample], kOffsets[phase], {kMbSize, kMbSize});
      }
    }
  }
}

ConstBlock SubpelInterpolator::predictFromPlanes(Block scratch, const ConstHalfSamplePlanes& planes, MotionVector mv,
                                                 BlockSize size) const {
  const auto& [first, second] =
      (m_eLumaFilter == LumaFilter::Rcdo ? grid::kRcdoRule : grid::kStandardRule)[quarterFractionOf(mv)];
  // The shift rounds down and matches the mask in quarterFractionOf(): -3 is whole sample -1 plus
  // fraction 1.
  const auto locate = [&](GridPoint point) {
    return planes.phases[point.phase].offset((mv.x >> 2) + point.dx, (mv.y >> 2) + point.dy);
  };
  // Both components even means a half-sample grid point: the result is a view into a plane with
  // that plane's stride, and `scratch` stays untouched.
  if (((mv.x | mv.y) & 1) == 0) return locate(first);
  // Four-tap quarter samples have taps of their own and are not means of two grid points, so they
  // are filtered from the full samples.
  if (m_eLumaFilter == LumaFilter::FourTap) {
    predictLumaBlock(scratch, planes.phases[kFullSample], mv, size);
  } else {
    m_pcWeighting->average[widthIndex(size.width)](scratch, locate(first), locate(second), size.height);
  }
  return scratch;
}

}  // namespace quarvel
