#pragma once

#include <optional>

#include "common/syntax/poc_state.h"
#include "encoder/headers/encoder_parameter_sets.h"
#include "encoder/layer/reference_selection.h"

namespace quarvel {

// Makes the slice headers of a layer's pictures, in coding order, and keeps the counters that run through them. The
// QP, the weights and the base layer are left to the picture's coder.
class SliceHeaderBuilder {
 public:
  SliceHeaderBuilder(const LayerSettings& settings, const PictureGroup& group, const LayerParameterSets& sets)
      : m_rcSettings(settings), m_rcGroup(group), m_cSets(sets) {}

  ResultCode initSliceHeader(SliceHeader& header, int position, PicStructure structure,
                             const ReferenceSelection& references);

 private:
  void setNalUnitHeader(SliceHeader& header, const LayerPicture& picture) const;
  void setCodingTools(SliceHeader& header) const;
  void setNumbers(SliceHeader& header, const LayerPicture& picture);
  void setRefPicCommands(SliceHeader& header, int position, const ReferenceSelection& references);
  void setReordering(SliceHeader& header, int position, const ReferenceSelection& references) const;
  bool needsReordering(const SliceHeader& header, int list) const;
  void setKeyFrameMarking(SliceHeader& header, const LayerPicture& picture);

  const LayerSettings& m_rcSettings;
  const PictureGroup& m_rcGroup;
  LayerParameterSets m_cSets;
  PocState m_cPocState;

  int m_iFrameNum = 0;
  int m_iKeyFrameNum = 0;                  // of the latest key picture
  std::optional<int> m_iOlderKeyFrameNum;  // of the one before, while it is a reference
  std::optional<int> m_iLastIdrPicId;      // if the previous picture was an IDR picture
  int m_iTl0PicIdx = 0;                    // of the latest key picture
  int m_iGroupTl0PicIdx = 0;               // of the one that the group starts from
};

}  // namespace quarvel
