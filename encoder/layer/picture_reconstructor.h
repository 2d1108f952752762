#pragma once

#include "encoder/layer/layer_state.h"
#include "encoder/layer/picture_context.h"
#include "encoder/slice/encoder_control_manager.h"

namespace quarvel {

enum class ReferenceQuality {
  Own,
  Enhanced,  // the best quality of the layers above stands in where it exists
};

// The whole-picture steps between a picture's records and its samples. All pictures are frames, of which only the
// context's structure is touched.
class PictureReconstructor {
 public:
  // Which macroblocks a compensation predicts, and how.
  enum class Compensation {
    Plain,             // all inter macroblocks, unsmoothed: what the residual is formed against
    AsCoded,           // all inter macroblocks, as a decoder does
    SmoothedBaseMode,  // only those in base mode, smoothed
  };

  PictureReconstructor(LayerState& layer, const LayerDirectory& layers, EncoderControlManager& tools)
      : m_rcLayer(layer), m_rcLayers(layers), m_rcTools(tools) {}

  // The lists of a non-key picture.
  ReferenceLists buildRefLists(const PictureContext& context, Store store,
                               ReferenceQuality quality = ReferenceQuality::Own) const;
  // The list of a key picture, whose one reference is a frame or field of `reference`.
  static ReferenceLists buildKeyRefList(const PictureContext& context, const Picture& reference);

  // Other macroblocks of `target` are left alone.
  ResultCode compensatePicture(const PictureContext& context, const ReferenceLists& lists, Compensation kind,
                               Picture& target) const;

  // Fills a store of a non-key picture. `decoded` holds the residual of inter macroblocks and the samples of intra
  // ones.
  static void reconstructPicture(const PictureContext& context, Store store, const Picture& prediction,
                                 const Picture& decoded);

  // Makes the filled store a reference, by the records as they are now; `residual` is zero in intra macroblocks. The
  // layers above get their texture from the working store at this point.
  void deblockPicture(const PictureContext& context, Store store, const Picture& residual) const;

 private:
  LayerState& m_rcLayer;
  const LayerDirectory& m_rcLayers;
  EncoderControlManager& m_rcTools;
};

}  // namespace quarvel
