/*
 * Turns the slice header fields that code picture order into top and bottom field counts, and does
 * the reverse for an encoder. Deriving picks one of three methods by pic_order_cnt_type, and each
 * leaves state behind for the next picture, so headers have to arrive in decoding order. Assigning
 * keeps just the base set at the last restart and produces type 0 syntax.
 */
#include "common/syntax/poc_state.h"

#include <cstdlib>
#include <numeric>

namespace quarvel {
namespace {

// Two counts at opposite limits are 2^30 apart, which an int still holds.
constexpr int64_t kPocLimit = int64_t{1} << 29;

bool restartsCount(const SliceHeader& header) { return header.isIdrNalUnit() && header.isIdrPicture(); }

}  // namespace

ResultCode PocState::derivePoc(SliceHeader& header) {
  const int type = header.getSps().pic_order_cnt_type;
  const FieldCounts counts = type == 0   ? deriveFromLsb(header)
                             : type == 1 ? deriveFromCycle(header)
                                         : deriveFromFrameNum(header);
  // Tested on the 64-bit values, before the casts below and before the header is changed.
  if (std::abs(counts.top) > kPocLimit || std::abs(counts.bottom) > kPocLimit) return ResultCode::InvalidValue;
  const PicStructure structure = header.getPicStructure();
  if (structure != PicStructure::BottomField) header.setPoc(PicStructure::TopField, static_cast<int>(counts.top));
  if (structure != PicStructure::TopField) header.setPoc(PicStructure::BottomField, static_cast<int>(counts.bottom));
  return ResultCode::Ok;
}

// Clause 8.2.1.1. An IDR picture keeps its own lsb: bottom field first, its top field may count 1.
PocState::FieldCounts PocState::deriveFromLsb(const SliceHeader& header) {
  if (restartsCount(header)) {
    m_iPrevPocMsb = 0;
    m_iPrevPocLsb = 0;
  }
  const int lsb = header.pic_order_cnt_lsb;
  int64_t msb = m_iPrevPocMsb;
  const int maxLsb = header.getSps().getMaxPocLsb();
  // A fall by half the range or more means the lsb wrapped upwards, a rise by more than half that
  // it wrapped back. With maxLsb 16, lsb 14 followed by 2 adds 16 and gives count 18.
  if (m_iPrevPocLsb - lsb >= maxLsb / 2) {
    msb += maxLsb;
  } else if (lsb - m_iPrevPocLsb > maxLsb / 2) {
    msb -= maxLsb;
  }
  // Other pictures leave the anchor alone, since the next lsb is measured from the last reference.
  if (header.isReference()) {
    m_iPrevPocMsb = msb;
    m_iPrevPocLsb = lsb;
  }
  return {msb + lsb, msb + lsb + header.delta_pic_order_cnt_bottom};
}

// Clause 8.2.1.2.
PocState::FieldCounts PocState::deriveFromCycle(const SliceHeader& header) {
  const SeqParameterSet& sps = header.getSps();
  const std::vector<int>& cycle = sps.offset_for_ref_frame;
  const int64_t lastReference = advanceFrameNum(header) - (header.isReference() ? 1 : 2);

  int64_t expected = header.isReference() ? 0 : sps.offset_for_non_ref_pic;
  if (!cycle.empty() && lastReference >= 0) {
    const auto sumOf = [&](int64_t count) { return std::accumulate(cycle.begin(), cycle.begin() + count, int64_t{0}); };
    // Both factors are cut at a size that is refused anyway, so that the product cannot overflow.
    const auto bounded = [](int64_t value) { return clip3(-4 * kPocLimit, 4 * kPocLimit, value); };
    const int64_t length = std::ssize(cycle);
    // Whole cycles, then part of the one under way: offsets {2, 4} with lastReference 5 give 2 * 6
    // + 6 = 18.
    expected += bounded(lastReference / length) * bounded(sumOf(length)) + sumOf(lastReference % length + 1);
  }
  const int64_t top = expected + header.delta_pic_order_cnt[0];
  return {top, top + sps.offset_for_top_to_bottom_field + header.delta_pic_order_cnt[1]};
}

// Clause 8.2.1.3.
PocState::FieldCounts PocState::deriveFromFrameNum(const SliceHeader& header) {
  // Called for IDR units too, although their count is 0, because it resets the stored offset.
  const int64_t frames = advanceFrameNum(header);
  const int64_t count = header.isIdrNalUnit() ? 0 : 2 * frames - !header.isReference();
  return {count, count};
}

// The number of frames since the last IDR unit.
int64_t PocState::advanceFrameNum(const SliceHeader& header) {
  if (header.isIdrNalUnit()) {
    m_iFrameNumOffset = 0;
  } else if (header.frame_num < m_iPrevFrameNum) {
    // With MaxFrameNum 16, frame numbers 15 and 0 return 15 and 16. An equal number adds nothing.
    m_iFrameNumOffset += header.getSps().getMaxFrameNum();
  }
  m_iPrevFrameNum = header.frame_num;
  return m_iFrameNumOffset + header.frame_num;
}

void PocState::assignPoc(SliceHeader& header, int target) {
  const int position = target + header.bottom_field_flag;
  if (restartsCount(header)) m_iPocBase = position;
  const int poc = position - m_iPocBase;
  header.setPoc(header.getPicStructure(), poc);
  // The mask needs a power of two, and it wraps negative counts as well: -2 becomes 14 when
  // getMaxPocLsb() is 16.
  header.pic_order_cnt_lsb = poc & (header.getSps().getMaxPocLsb() - 1);
  header.delta_pic_order_cnt_bottom = 0;
}

}  // namespace quarvel
