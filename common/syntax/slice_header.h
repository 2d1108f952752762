#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/base/video_format.h"
#include "common/syntax/parameter_set_store.h"
#include "common/syntax/slice_group_map.h"
#include "common/syntax/slice_header_syntax.h"

namespace quarvel {

// In macroblocks of the frame or field that the slice belongs to.
struct MbPosition {
  int row = 0;
  int column = 0;
};

// The second field of a frame is a new picture but no new frame.
struct PictureChange {
  bool newPicture = true;
  bool newFrame = true;
};

// The header of one slice, its parameter sets, and what follows from them. A copyable value.
class SliceHeader : public SliceHeaderSyntax {
 public:
  // Without parameter sets: to be read into or assigned to.
  SliceHeader() = default;
  // Takes the active reference counts and avc_rewrite_flag from the sets.
  SliceHeader(SharedSps sps, SharedPps pps);

  // The whole header, from the NAL unit header on. For a prefix or suffix unit that is only the base marking.
  ResultCode write(HeaderSyntaxWriter& writer) const;
  // Replaces this header by the one that follows `nal`, and builds its slice group map. A prefix or suffix unit
  // gives a header without parameter sets, for copyPrefixInfo.
  ResultCode read(HeaderSyntaxReader& reader, const NalUnitHeader& nal, const ParameterSetStore& store);
  void copyPrefixInfo(const SliceHeader& prefix);

  // Changes the sets and leaves every syntax element as it is.
  void setParameterSets(SharedSps sps, SharedPps pps);
  const SeqParameterSet& getSps() const { return *m_pcSps; }
  const PicParameterSet& getPps() const { return *m_pcPps; }
  const SharedSps& getSharedSps() const { return m_pcSps; }
  const SharedPps& getSharedPps() const { return m_pcPps; }

  bool isIntra() const { return slice_type == SliceType::I; }
  bool isP() const { return slice_type == SliceType::P; }
  bool isB() const { return slice_type == SliceType::B; }
  bool isRefinement() const { return slice_type == SliceType::Refinement; }
  bool isCabac() const { return m_pcPps->entropy_coding_mode_flag; }
  bool hasBaseLayer() const { return baseLayerId != kNoBaseLayer; }

  int getSliceQp() const { return m_pcPps->pic_init_qp + slice_qp_delta; }
  void setSliceQp(int qp) { slice_qp_delta = qp - m_pcPps->pic_init_qp; }
  // The reference lists that the slice type uses: none for I and refinement slices.
  int getNumLists() const { return isB() ? 2 : isP() ? 1 : 0; }
  int getNumRefIdxActive(int list) const { return num_ref_idx_active[list]; }
  bool hasExplicitWeights() const {
    return isB() ? m_pcPps->weighted_bipred_idc == kExplicitBipredWeights : isP() && m_pcPps->weighted_pred_flag;
  }
  // In raster order; null when quantisation is flat.
  const uint8_t* getScalingMatrix(int index) const { return m_apcScalingMatrices[index]; }
  PlaneToneMaps getToneMaps() const { return PlaneToneMaps::select(m_pcPps->toneMaps, m_pcSps->toneMaps); }

  PicStructure getPicStructure() const {
    return field_pic_flag ? fieldOfParity(bottom_field_flag) : PicStructure::Frame;
  }
  void setPicStructure(PicStructure structure) {
    field_pic_flag = isField(structure);
    bottom_field_flag = structure == PicStructure::BottomField;
  }
  bool isMbaffFrame() const { return m_pcSps->mb_adaptive_frame_field_flag && !field_pic_flag; }
  int getWidthInMbs() const { return m_pcSps->getWidthInMbs(); }
  int getPicHeightInMbs() const { return m_pcSps->getFrameHeightInMbs() >> field_pic_flag; }
  int getPicSizeInMbs() const { return getWidthInMbs() * getPicHeightInMbs(); }
  MbPosition getMbPosition(int address) const {
    const int width = getWidthInMbs();
    if (!isMbaffFrame()) return {address / width, address % width};
    const int pair = address >> 1;
    return {2 * (pair / width) + (address & 1), pair % width};
  }
  // The raster index of a macroblock address.
  int getMbIndex(int address) const {
    if (!isMbaffFrame()) return address;
    const MbPosition position = getMbPosition(address);
    return position.row * getWidthInMbs() + position.column;
  }

  // To be called once field_pic_flag and slice_group_change_cycle are set, if the PPS may have several groups.
  ResultCode initSliceGroupMap();
  SliceGroupMap getSliceGroupMap() const {
    return hasSliceGroups() ? m_cSliceGroups : SliceGroupMap(getPicSizeInMbs());
  }
  bool hasSliceGroups() const { return m_cSliceGroups.getNumSliceGroups() > 1; }
  int getSliceGroup() const { return m_cSliceGroups.getSliceGroup(first_mb_in_slice); }
  // kNoMb after the last macroblock of the slice group.
  int getNextMbAddress(int address) const {
    if (hasSliceGroups()) return m_cSliceGroups.getNextMbAddress(address);
    return address + 1 < getPicSizeInMbs() ? address + 1 : kNoMb;
  }

  // A frame's order count is the smaller of its fields'.
  int getPoc(PicStructure structure) const {
    return isField(structure) ? m_aiFieldPoc[structureIndex(structure)] : std::min(m_aiFieldPoc[0], m_aiFieldPoc[1]);
  }
  int getPoc() const { return getPoc(getPicStructure()); }
  // Setting a frame's sets both fields'.
  void setPoc(PicStructure structure, int poc);
  // H.264 clause 8.4.1.2.3; 1024 when both references have the same order count.
  int getDistScaleFactor(PicStructure structure, int pocL0, int pocL1) const;
  // Order counts restart at an IDR unit only where the lowest layer has one too.
  bool isIdrPicture() const { return m_bIdrPicture; }
  void setIdrPicture(bool idrPicture) { m_bIdrPicture = idrPicture; }

  // H.264 clause 7.4.1.2.4, without the test of pic_parameter_set_id. `previous` may be null.
  PictureChange detectNewPicture(const SliceHeader* previous) const;
  // True when the slices differ, which a slice and its redundant copy do not. `previous` may be null.
  bool compareSliceIdentity(const SliceHeader* previous) const;

  // Decides whether the layer refines the transform coefficients of its base (null when there is none).
  // `sameResolution` says that the base is neither scaled nor cropped.
  void updateBaseMotionUse(const SliceHeader* base, bool sameResolution);
  bool getBaseMotionUse() const { return m_bBaseMotionUse; }

 private:
  void adoptParameterSets(SharedSps sps, SharedPps pps);
  void selectScalingMatrices();

  SharedSps m_pcSps;
  SharedPps m_pcPps;
  SliceGroupMap m_cSliceGroups;
  std::array<const uint8_t*, kScalingLists> m_apcScalingMatrices{};  // point into the shared sets
  std::array<int, 2> m_aiFieldPoc{};
  bool m_bIdrPicture = false;
  bool m_bBaseMotionUse = false;
};

}  // namespace quarvel
