#pragma once

#include <algorithm>
#include <vector>

#include "decoder/layer/coded_picture.h"

namespace quarvel {

// A field picture of some layer.
struct FrameField {
  int layer = 0;
  int frameNum = 0;
  bool bottom = false;

  static FrameField of(const SliceHeader& header) {
    return {header.dependency_id, header.frame_num, header.bottom_field_flag};
  }
  // Whether the slice is of the other field of the same frame.
  bool isCompletedBy(const SliceHeader& header) const {
    return header.field_pic_flag && header.dependency_id == layer && header.frame_num == frameNum &&
           header.bottom_field_flag != bottom;
  }
};

// The pictures of one order count, by rising dependency_id and quality_level.
class AccessUnit {
 public:
  bool isEmpty() const { return m_cPictures.empty(); }
  std::vector<CodedPicture>& getPictures() { return m_cPictures; }
  const std::vector<CodedPicture>& getPictures() const { return m_cPictures; }
  bool hasLayer(int layer) const { return std::ranges::count(m_cPictures, layer, &CodedPicture::getLayer) > 0; }
  void clear() { m_cPictures.clear(); }

  // Clause 7.4.1.2.4, extended to layers. The header has its order counts.
  bool isEndedBy(const SliceHeader& header) const;
  // Whether order counts restart at the slice, which comes next in the stream.
  bool restartsOrderCounts(const SliceHeader& header) const;
  // A slice or refinement unit that is here already, byte for byte, with no parameter set sent again since.
  bool holdsCopyOf(const CodedSlice& slice) const;
  // Whether each picture here is the second field of a frame there.
  bool completesFieldsOf(const AccessUnit& first) const;
  // Whether the AVC picture that a unit of layer 0's quality levels above 0 belongs to is here.
  bool holdsAvcPictureOf(const SliceHeader& quality) const;
  // A picture of the layer whose IDR slices have the header's idr_pic_id, or null. Pictures that sent their parameter
  // sets again begin a stream joined to this one, and are not looked at.
  const CodedPicture* findIdrPictureLike(const SliceHeader& header) const;
  // Takes the pictures of the second fields of a frame here.
  void appendSecondFields(AccessUnit second);

  ResultCode addSlice(CodedSlice slice);
  // A unit whose picture is not here is dropped.
  void addRefinement(CodedSlice slice);
  void addSuffix(const SliceHeader& suffix);
  // Higher quality levels and refinement units cannot even be parsed without the macroblocks that they build on.
  void dropQualityOverConcealed();

  // The picture that a slice predicts from: the best quality of its base layer up to the level it names, or null.
  const CodedPicture* findBase(const SliceHeader& header) const;

 private:
  std::vector<CodedPicture> m_cPictures;
};

}  // namespace quarvel
