#pragma once

#include <array>
#include <memory>
#include <span>

#include "decoder/layer/coded_picture.h"
#include "decoder/layer/layer_picture.h"
#include "decoder/slice/slice_reconstructor.h"
#include "decoder/store/decoded_picture_store.h"

namespace quarvel {

class ControlMngH264AVCDecoder;

// Decodes the pictures of one dependency layer, AVC or scalable, at all their quality levels. The first picture fixes
// the layer's size and depth.
class DependencyLayerDecoder {
 public:
  DependencyLayerDecoder(const SliceHeader& first, ControlMngH264AVCDecoder& control, ConcealmentMode concealment);

  DecodedPictureStore& getStore() { return *m_pcStore; }

  // The pictures of an access unit come by rising quality level, after those of the layers below.
  ResultCode decodePicture(CodedPicture& coded, const PictureNeeds& needs);
  // After a failure in the current picture.
  void dropUnfinishedPicture() { m_pcStore->dropUnfinishedPicture(); }

 private:
  ResultCode openLayerPicture(const SliceHeader& header);
  void startPicture(LayerPicture& picture, const CodedPicture& coded, const PictureNeeds& needs);
  SlicePictures choosePictures(LayerPicture& picture, const CodedPicture& coded, const PictureNeeds& needs);
  ResultCode decodeSlices(LayerPicture& picture, CodedPicture& coded, SlicePictures pictures);
  ResultCode prepareSlice(LayerPicture& picture, CodedSlice& slice, bool first);
  ResultCode prepareInterLayerData(LayerPicture& picture, SliceHeader& header, const LayerPicture* base, bool first);
  ResultCode buildListsFromBase(SliceHeader& header, const LayerPicture& base);
  const LayerPicture* findBase(const SliceHeader& upper) const;
  const MacroblockDataArray* findColocatedRecords(const SliceHeader& header) const;
  void storeFiltered(const LayerPicture& picture, const CodedPicture& coded, Picture& frame) const;

  const VideoFormat m_cFormat;
  ControlMngH264AVCDecoder& m_rcControl;
  const bool m_bKeepsMotion;  // of reference pictures, for direct prediction
  std::unique_ptr<DecodedPictureStore> m_pcStore;
  Pool<MacroblockDataArray> m_cRecordArrays;
  std::array<LayerPicture, kMaxQualityLevel + 1> m_acPictures;
  ReferenceLists m_cLists;  // of the latest slice
};

}  // namespace quarvel
