/*
 * Gathers refinement units into slices and merges these into the frame one at a time. The groups
 * are views into the caller's units, which must outlive them. The highest usable level falls when
 * a slice ends early, so the order of decoding matters.
 */
#include "decoder/refinement/fgs_slice_decoder.h"

#include <algorithm>
#include <cstdio>

#include "decoder/refinement/refinement_slice_reader.h"

namespace quarvel {

std::vector<SliceFragments> groupFragments(std::span<const CodedSlice> units) {
  std::vector<SliceFragments> slices;
  const SliceHeader* open = nullptr;
  for (const CodedSlice& unit : units) {
    const SliceHeader& header = unit.header;
    if (header.fgs_frag_order == 0) {
      slices.emplace_back(&unit, 1);
    } else if (open && header.fgs_frag_order == open->fgs_frag_order + 1 &&
               header.quality_level == open->quality_level && header.first_mb_in_slice == open->first_mb_in_slice) {
      // Growing the view works because the fragments are adjacent: a misfit closes the slice. Of
      // fragments 0, 1, 3, 2 the first two form a slice and both others are dropped.
      slices.back() = {slices.back().data(), slices.back().size() + 1};
    } else {
      std::printf("pb with fragment ordering information\n");
      open = nullptr;
      continue;
    }
    open = header.fgs_frag_flag && !header.fgs_last_frag_flag ? &header : nullptr;
  }
  return slices;
}

bool FgsSliceDecoder::accepts(const SliceHeader& refinement) {
  if (refinement.quality_level > m_iHighestLevel) return false;
  if (refinement.getSps().getVideoFormat() != m_cPicture.header.getSps().getVideoFormat()) return false;
  const std::vector<RefinementMb*> mbs = describeSlice(refinement).mbs;
  // The test for emptiness is needed because all_of holds for an empty list.
  return !mbs.empty() && std::ranges::all_of(mbs, [&](const RefinementMb* mb) {
    return mb->quality.level + 1 == refinement.quality_level;
  });
}

void FgsSliceDecoder::decodeSlice(SliceFragments fragments) {
  const SliceHeader& header = fragments.front().header;
  const RefinementSlice slice = describeSlice(header);
  prepareMacroblockData(header, slice);
  const MotionTarget motion = {[this](const RefinementMb& mb) { return getLayerNeighbourhood(mb); },
                               [this](RefinementMb& mb) { noteMotion(mb); }};
  // If a level 1 slice ends early, other level 1 slices are still accepted but level 2 is refused.
  // What was read is merged either way.
  if (!readRefinementSlice(fragments, slice, m_cMotionHeader, motion)) m_iHighestLevel = header.quality_level;
  dequantizeAndMergeRange(slice);
}

}  // namespace quarvel
