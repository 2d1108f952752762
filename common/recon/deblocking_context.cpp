/*
 * Answers what the loop filters ask about macroblocks: which luma blocks carry a residual, and
 * whether motion differs across an edge. The constructor scans the residual picture once, if there
 * is one, and getCodedBlocks() then reads the stored masks. Motion is compared by the pictures
 * referred to, since a reference index has a meaning only within its slice.
 */
#include "common/recon/deblocking_context.h"

#include <cstdlib>

#include "common/picture/mb_samples.h"

namespace quarvel {
namespace {

// What a block is predicted from in one list.
struct Source {
  ReferenceKey picture;
  MotionVector mv;
};

std::array<Source, 2> sourcesOf(const MacroblockRecord& mb, int block, const SliceRecord& slice,
                                PicStructure structure) {
  const auto sourceOf = [&](int list) {
    const MacroblockMotion& motion = mb.m_acMotion[list];
    return Source{slice.getReferenceKey(structure, list, motion.getRefIdx(block)), motion[block]};
  };
  return {sourceOf(0), sourceOf(1)};
}

}  // namespace

DeblockingContext::DeblockingContext(const MacroblockDataArray& records, const DeblockingOptions& options,
                                     int firstIndex, int endIndex)
    : m_rcRecords(records), m_bInterLayerRules(options.interLayerRules), m_iFirstIndex(firstIndex) {
  // The empty vector makes getCodedBlocks() fall back on the mask in each record.
  if (!options.residual) return;
  m_cResidualBlocks.resize(endIndex - firstIndex);
  for (int index = firstIndex; index < endIndex; ++index) {
    const MacroblockRecord& mb = records.getRecord(index);
    // The mask of a skipped macroblock stays 0, so only its record's coded blocks count.
    if (mb.m_iSliceIndex == MacroblockRecord::kNotCoded || mb.isIntra()) continue;
    const ConstBlock residual = options.residual->getMb(records.getLocation(index))[kLuma];
    m_cResidualBlocks[index - firstIndex] = static_cast<uint16_t>(getNonZeroLumaBlocks(residual));
  }
}

PicStructure DeblockingContext::getStructure(const MacroblockRecord& mb) const {
  return mb.m_bField ? m_rcRecords.getLocation(m_rcRecords.getIndex(mb)).structure : PicStructure::Frame;
}

// Reached only if the vectors, indices or slices differ, which may still mean the same prediction:
// the two lists can be swapped, or different indices can name one picture.
bool DeblockingContext::compareMotion(const MacroblockRecord& p, int pBlock, const MacroblockRecord& q,
                                      int qBlock) const {
  const PicStructure structure = getStructure(q);
  const auto [p0, p1] = sourcesOf(p, pBlock, m_rcRecords.getSlice(p.m_iSliceIndex), structure);
  const auto [q0, q1] = sourcesOf(q, qBlock, m_rcRecords.getSlice(q.m_iSliceIndex), structure);
  // In quarter samples. Field rows lie twice as far apart, so 2 there spans as much as 4 in a
  // frame.
  const int verticalLimit = q.m_bField ? 2 : 4;
  const auto differ = [verticalLimit](Source a, Source b) -> bool {
    const bool apart = (std::abs(a.mv.x - b.mv.x) >= 4) | (std::abs(a.mv.y - b.mv.y) >= verticalLimit);
    // The vectors of an unused list are ignored.
    return (a.picture != b.picture) | ((a.picture != kNoReference) & apart);
  };
  // One matching pairing is enough, straight or crossed. With A in list 0 and B in list 1 of p,
  // and the reverse in q, the crossed one matches if the vectors are close.
  if (!differ(p0, q0) && !differ(p1, q1)) return false;
  return differ(p0, q1) || differ(p1, q0);
}

}  // namespace quarvel
