#pragma once

#include <array>
#include <memory>
#include <optional>

#include "encoder/layer/picture_reconstructor.h"
#include "encoder/refinement/rq_fgs_encoder.h"

namespace quarvel {

// The pictures around the progressive refinement of a layer's frames: the references that it is coded against, and the
// stores that it fills. The working store is filled at the quality that the layer above predicts from, and the
// high-quality store, if there is one, at the end.
class RefinedStores {
 public:
  RefinedStores(LayerState& layer, const PictureReconstructor& reconstructor);

  // `prediction` is that of the base quality, and a key picture's base representation is the layer's key reference.
  ResultCode startPicture(const PictureContext& context, Picture& prediction);
  const ReferenceLists& getLists() const { return m_cLists; }

  ResultCode startLayer(const SliceHeader& refinement);
  const AdaptiveReference* getAdaptiveReference() const { return m_cAdaptive ? &*m_cAdaptive : nullptr; }
  ResultCode finishLayer(const RQFGSEncoder& encoder, int level);

  // May be repeated: the last call counts.
  ResultCode fillWorkingStore(const RQFGSEncoder& encoder);
  ResultCode finishPicture(const RQFGSEncoder& encoder);

  // The blend of the key reference with its refined version that "EnhRefME" asks key pictures to search in, or null.
  const Picture* blendKeyReference();

 private:
  // A key picture by quality level. The last one is its working store, and with FgsEncStructure 1 the only refined one.
  struct KeyLevels {
    std::array<std::unique_ptr<Picture>, kQualityLevels> pictures;
    int highest = 0;

    Picture& make(int level, const VideoFormat& format);
    const Picture* find(int level) const { return pictures[std::min(level, highest)].get(); }
  };

  ResultCode reconstruct(const RQFGSEncoder& encoder, Store store, Picture& frame, Picture& residual);
  ResultCode fillStore(const RQFGSEncoder& encoder, Store store, Picture& residual);
  bool keepsEveryLevel() const { return m_rcLayer.settings.layer.m_iFgsEncStructure == 0; }

  LayerState& m_rcLayer;
  const PictureReconstructor& m_rcReconstructor;
  KeyLevels m_cPreviousKey;
  KeyLevels m_cCurrentKey;
  Picture m_cBlend;
  Picture m_cResidual;
  MacroblockDataArray m_cWorkingRecords;

  // Of the current frame.
  const PictureContext* m_pcContext = nullptr;
  const Picture* m_pcPrediction = nullptr;
  ReferenceLists m_cLists;
  std::optional<AdaptiveReference> m_cAdaptive;
  bool m_bWorkingStoreFilled = false;
};

}  // namespace quarvel
