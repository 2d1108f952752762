#pragma once

#include "decoder/store/decoded_picture_store.h"

namespace quarvel {

// The decoded picture buffer of a scalable layer. It is stricter about losses than that of the AVC layer, and gives up
// base representations when they are marked.
class LayerPictureBuffer final : public DecodedPictureStore {
 public:
  using DecodedPictureStore::DecodedPictureStore;

 private:
  int getCapacity(const SeqParameterSet& sps) const override;
  ResultCode reportLostPictures(int count) const override;
  ResultCode reportMissingReference() const override;
  void reportMissingMarkingTarget() const override {}
  bool passesOver(MarkingOperation) const override { return false; }
  // The groups of a scalable layer are coded level by level, so its non-reference frames arrive in output order.
  bool outputsAtOnce() const override { return true; }
  bool honoursNoOutputOfPriorPics() const override { return false; }
  ResultCode markBaseRepresentations(const SliceHeader& header) override;
};

}  // namespace quarvel
