#pragma once

#include <array>

#include "common/base/block.h"
#include "common/base/motion_vector.h"
#include "common/dsp/block_size.h"
#include "common/dsp/interpolation.h"
#include "common/dsp/sample_range.h"
#include "common/dsp/separable_filter.h"
#include "common/dsp/weighting.h"

namespace quarvel {

class SliceHeader;

// The luma filter that the sequence asks for.
enum class LumaFilter { Standard, FourTap, Rcdo };

// The luma filter for the difference pictures of refinement references; four-tap and RCDO override it.
enum class RefinementFilter : uint8_t { None = 0, Bilinear = 1, LowPass = 2 };

struct InterpolationOptions {
  Clipping clipping = Clipping::On;  // Off: signed samples, rounded symmetrically
  RefinementFilter refinementFilter = RefinementFilter::None;
  bool smoothed = false;

  bool operator==(const InterpolationOptions&) const = default;
};

constexpr int quarterFractionOf(MotionVector mv) { return (mv.x & 3) + 4 * (mv.y & 3); }

// Four planes with one geometry, indexed by HalfSamplePhase.
template <class T>
struct HalfSamplePlanesView {
  std::array<BlockView<T>, kHalfSamplePhases> phases;

  constexpr HalfSamplePlanesView offset(int x, int y) const {
    return {{phases[0].offset(x, y), phases[1].offset(x, y), phases[2].offset(x, y), phases[3].offset(x, y)}};
  }
};
using HalfSamplePlanes = HalfSamplePlanesView<Sample>;
using ConstHalfSamplePlanes = HalfSamplePlanesView<const Sample>;

// Samples at fractional positions. `reference` points at the block's own position; the filters read up to
// kFilterReachBefore and kFilterReachAfter samples around the displaced block.
class SubpelInterpolator {
 public:
  void initSlice(const SliceHeader& header);
  void initFilters(LumaFilter lumaFilter, bool rcdoChroma, int bitDepthLuma, int bitDepthChroma);

  LumaFilter getLumaFilter() const { return m_eLumaFilter; }

  void predictLumaBlock(Block dst, ConstBlock reference, MotionVector mv, BlockSize size,
                        const InterpolationOptions& options = {}) const {
    const ConstBlock src = reference.offset(mv.x >> 2, mv.y >> 2);
    if (m_eLumaFilter != LumaFilter::Standard || options != InterpolationOptions{}) [[unlikely]] {
      return predictLumaBlockAlternative(dst, src, {mv.x & 3, mv.y & 3}, size, options);
    }
    m_pcKernels->luma[widthIndex(size.width)][quarterFractionOf(mv)](dst, src, size.height, m_iMaxValue);
  }

  // Cb and Cr. `src` is at the full-sample position already; `fraction` is what remains of a vector from
  // roundChromaVector(), in eighth samples.
  void predictChromaBlocks(const Planes& dst, const ConstPlanes& src, MotionVector fraction, BlockSize size,
                           Clipping clipping = Clipping::On) const {
    if (m_bRcdoChroma || clipping == Clipping::Off) [[unlikely]] {
      return predictChromaBlocksAlternative(dst, src, fraction, size);
    }
    m_pcChromaKernels->chroma[widthIndex(size.width)](dst, src, size.height, fraction.x, fraction.y);
  }
  MotionVector roundChromaVector(MotionVector mv) const { return mv + m_cChromaRounding; }

  // Fills an area of at least 16x16 samples of the three half-sample planes from the full-sample one, which must be
  // readable around it.
  void interpolatePicture(const HalfSamplePlanes& planes, BlockSize area) const;

  // The samples of predictLumaBlock(), taken from half-sample planes: a view into one of them if `mv` is on their
  // grid, otherwise of `scratch`.
  ConstBlock predictFromPlanes(Block scratch, const ConstHalfSamplePlanes& planes, MotionVector mv,
                               BlockSize size) const;

 private:
  // Everything but the filters of H.264 on ordinary samples.
  void predictLumaBlockAlternative(Block dst, ConstBlock src, MotionVector fraction, BlockSize size,
                                   const InterpolationOptions& options) const;
  void predictChromaBlocksAlternative(const Planes& dst, const ConstPlanes& src, MotionVector fraction,
                                      BlockSize size) const;

  const InterpolationKernels* m_pcKernels = &interpolationKernels(kMinBitDepth);
  const InterpolationKernels* m_pcChromaKernels = m_pcKernels;
  const WeightingKernels* m_pcWeighting = &weightingKernels();
  SeparableKernel m_pfSeparable = separableKernel();
  LumaFilter m_eLumaFilter = LumaFilter::Standard;
  bool m_bRcdoChroma = false;
  MotionVector m_cChromaRounding;
  int m_iMaxValue = maxSampleValue(kMinBitDepth);
};

}  // namespace quarvel
