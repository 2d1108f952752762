/*
 * Works out what a slice header implies beyond the elements that are sent: scaling matrices, slice
 * group map, field order counts, temporal scaling and picture boundaries. Both parameter sets have
 * to be in place before the slice group map or the base motion test, which dereference them. Every
 * change of sets selects the matrices again, because the header keeps bare pointers into the sets
 * it shares.
 */
#include "common/syntax/slice_header.h"

#include <cstdlib>
#include <tuple>
#include <utility>

namespace quarvel {

SliceHeader::SliceHeader(SharedSps sps, SharedPps pps) { adoptParameterSets(std::move(sps), std::move(pps)); }

void SliceHeader::adoptParameterSets(SharedSps sps, SharedPps pps) {
  setParameterSets(std::move(sps), std::move(pps));
  // The arguments have been moved from by now, so the values come through the members. Neither set
  // may be null.
  num_ref_idx_active = m_pcPps->num_ref_idx_active;
  avc_rewrite_flag = m_pcSps->avc_rewrite_flag;
}

void SliceHeader::setParameterSets(SharedSps sps, SharedPps pps) {
  m_pcSps = std::move(sps);
  m_pcPps = std::move(pps);
  selectScalingMatrices();
}

// H.264 Table 7-2: a chroma list that is not sent repeats the list before it, and a luma list keeps what the
// sequence says, or else the default.
void SliceHeader::selectScalingMatrices() {
  // Runs for the sequence and then for the picture over the same array, so the picture pass finds
  // the sequence's choice in matrix and keeps it where no list is sent.
  const auto apply = [this](const ScalingListSet& set) {
    for (int i = 0; i < kScalingLists; ++i) {
      const uint8_t*& matrix = m_apcScalingMatrices[i];
      if (const uint8_t* sent = set.getList(i)) {
        matrix = sent;
      } else if (i < kScalingLists4x4 && i % kPlanes != kLuma) {
        matrix = m_apcScalingMatrices[i - 1];
      } else if (!matrix) {
        matrix = ScalingListSet::getDefaultList(i);
      }
    }
  };
  // Drops pointers into the former sets. If neither set sends matrices, the entries stay null,
  // which means flat.
  m_apcScalingMatrices = {};
  if (m_pcSps->seq_scaling_matrix_present_flag) apply(m_pcSps->scalingLists);
  if (m_pcPps->pic_scaling_matrix_present_flag) apply(m_pcPps->scalingLists);
}

void SliceHeader::copyPrefixInfo(const SliceHeader& prefix) {
  temporal_level = prefix.temporal_level;
  use_base_prediction_flag = prefix.use_base_prediction_flag;
  store_base_rep_flag = prefix.use_base_prediction_flag;
  baseMarking = prefix.baseMarking;
}

ResultCode SliceHeader::initSliceGroupMap() {
  return m_cSliceGroups.init(*m_pcSps, m_pcPps->sliceGroups, field_pic_flag, slice_group_change_cycle);
}

void SliceHeader::setPoc(PicStructure structure, int poc) {
  if (structure != PicStructure::BottomField) m_aiFieldPoc[0] = poc;
  if (structure != PicStructure::TopField) m_aiFieldPoc[1] = poc;
}

int SliceHeader::getDistScaleFactor(PicStructure structure, int pocL0, int pocL1) const {
  if (pocL0 == pocL1) return 1024;
  // The 64-bit subtraction cannot overflow, and the clip never turns a nonzero distance into 0, so
  // td can be a divisor.
  const auto distance = [pocL0](int64_t poc) { return static_cast<int>(clip3<int64_t>(-128, 127, poc - pocL0)); };
  const int tb = distance(getPoc(structure));
  const int td = distance(pocL1);
  const int tx = (16384 + std::abs(td / 2)) / td;
  // With order count 0 in list 0, 2 for the current picture and 4 in list 1, tb is 2, td 4 and tx
  // 4096, which gives 8224 >> 6 = 128.
  return clip3(-1024, 1023, (tb * tx + 32) >> 6);
}

PictureChange SliceHeader::detectNewPicture(const SliceHeader* previous) const {
  if (!previous || isReference() != previous->isReference() || frame_num != previous->frame_num ||
      field_pic_flag != previous->field_pic_flag) {
    return {};
  }
  // Only a change to IDR is tested. A non-IDR field that follows an IDR field of the other parity
  // goes on to the parity test and counts as the second field.
  if (isIdrNalUnit() && (!previous->isIdrNalUnit() || idr_pic_id != previous->idr_pic_id)) return {};
  if (bottom_field_flag != previous->bottom_field_flag) return {.newPicture = true, .newFrame = false};

  // Elements that the order count type does not send are 0 in both.
  const bool sameOrderCount = pic_order_cnt_lsb == previous->pic_order_cnt_lsb &&
                              delta_pic_order_cnt_bottom == previous->delta_pic_order_cnt_bottom &&
                              delta_pic_order_cnt == previous->delta_pic_order_cnt;
  return {.newPicture = !sameOrderCount, .newFrame = !sameOrderCount};
}

bool SliceHeader::compareSliceIdentity(const SliceHeader* previous) const {
  // redundant_pic_cnt is not part of the identity, so a redundant copy compares equal to its
  // primary slice.
  const auto identity = [](const SliceHeader& h) {
    return std::tuple(h.idr_pic_id, h.frame_num, h.dependency_id, h.quality_level, h.first_mb_in_slice,
                      h.pic_order_cnt_lsb, h.isReference());
  };
  return !previous || identity(*this) != identity(*previous);
}

void SliceHeader::updateBaseMotionUse(const SliceHeader* base, bool sameResolution) {
  const auto isPlainProgressive = [](const SeqParameterSet& sps) {
    return sps.frame_mbs_only_flag && !sps.fgs_info_present;
  };
  m_bBaseMotionUse = base && sameResolution && !avc_rewrite_flag && !isIntra() && isPlainProgressive(getSps()) &&
                     isPlainProgressive(base->getSps());
}

}  // namespace quarvel
