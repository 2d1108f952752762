/*
 * Gathers NAL units by frame and field while the layers are coded in turn, then writes the access
 * units in the order in which they were first requested.
 */
#include "encoder/layer/pending_access_units.h"

namespace quarvel {

PendingAccessUnit& PendingAccessUnits::getOrCreate(int frameIndex, PicStructure structure) {
  const bool bottomField = structure == PicStructure::BottomField;
  for (PendingAccessUnit& unit : m_cUnits) {
    if (unit.frameIndex == frameIndex && unit.bottomField == bottomField) return unit;
  }
  // A deque keeps references to its elements valid when it grows at the end, which callers holding
  // an earlier unit rely on.
  return m_cUnits.emplace_back(PendingAccessUnit{frameIndex, bottomField});
}

ResultCode PendingAccessUnits::emitAll(EncoderOutput& output) {
  for (; !m_cUnits.empty(); m_cUnits.pop_front()) {
    for (const ByteBuffer& nalUnit : m_cUnits.front().nalUnits) TRY(output.writeNalUnit(nalUnit));
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
