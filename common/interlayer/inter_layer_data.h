#pragma once

#include <memory>
#include <vector>

#include "common/interlayer/picture_resampler.h"
#include "common/interlayer/resize_parameters.h"
#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/picture.h"

namespace quarvel {

class InterLayerData;

// A complete frame or field of the layer below. Of a field only that field is read. Samples are upsampled on demand and
// coefficients are linked, not copied, so all of it stays unchanged for as long as the InterLayerData is in use.
struct BasePicture {
  const SliceHeader* header = nullptr;  // any of its slices
  const MacroblockDataArray* records = nullptr;
  // Not deblocked. Under constrained intra prediction only intra macroblocks matter, unless the layer above has
  // intra_bl_only_flag.
  const Picture* texture = nullptr;
  const Picture* residual = nullptr;     // zero in intra macroblocks
  InterLayerData* interLayer = nullptr;  // what it was predicted from itself, if anything
};

// A base picture at the size and depth of the layer above.
class InterLayerData {
 public:
  explicit InterLayerData(const VideoFormat& format);

  const ResizeParameters& getResizeParameters() const { return m_cResize; }
  bool usesInterLayerDeblockingRules() const { return m_cResize.isScaled(); }

  // Modes, motion and window marks; with base motion use or AVC rewrite also the base's patterns, transform sizes,
  // QPs, intra modes and coefficients. The field records serve the field macroblocks of an MBAFF frame.
  const MacroblockDataArray& getRecords() const { return m_cRecords; }
  const MacroblockDataArray* getFieldRecords() const {
    return m_cSlice.isMbaffFrame() ? m_pcFieldRecords.get() : nullptr;
  }
  void linkTo(SliceAccess& slice) const { slice.setBase(&m_cRecords, getFieldRecords()); }

  // One macroblock, computed when it is first asked for, or the whole frame. Nobody clears the residual of
  // macroblocks without residual prediction: the layer above masks it by their flags.
  ConstPlanes getTextureMb(const MbLocation& at);
  ConstPlanes getResidualMb(const MbLocation& at);
  const Picture& getTexture();
  const Picture& getResidual();
  // A quick test; false means that the macroblock's residual is zero.
  bool mayHaveResidual(const MbLocation& at) const;

  // False where constrained intra upsampling finds several base slices under the macroblock.
  bool isIntraBaseAvailable(const MbLocation& at) const;

 private:
  friend class InterLayerPredictor;

  // A frame whose macroblocks are computed one by one or all at once.
  struct LazyPicture {
    std::unique_ptr<Picture> picture;
    std::vector<bool> mbReady;
    const Picture* whole = nullptr;

    void restart(const VideoFormat& format);
    Picture& get(const VideoFormat& format);
    bool claim(const MbLocation& at, const VideoFormat& format);  // true the first time
    const Picture& finish(const Picture& result) {
      whole = &result;
      return result;
    }
  };

  void bind(const SliceHeader& slice, const BasePicture& base, const ResizeParameters& resize);
  const Picture& getBaseTexture();
  const Picture& getBaseResidual();
  bool worksByMb() const { return m_cResize.m_eResampleMode == ResampleMode::Frame && !m_cResize.isIdentity(); }
  bool upsamplesBySlice() const { return m_cSlice.constrained_intra_upsampling_flag && m_cResize.isScaled(); }
  void upsampleIntraBySlice(Picture& target);
  // The samples that lie over intra macroblocks of that base slice.
  void copyMasked(Picture& target, const Picture& source, int plane, const ResamplingPositions& positions,
                  int slice) const;

  SliceHeader m_cSlice;
  BasePicture m_cBase;
  ResizeParameters m_cResize;
  PictureResampler m_cResampler;
  ResamplingPositions m_cLumaPositions;  // only for upsampling by slice
  MacroblockDataArray m_cRecords;
  std::unique_ptr<MacroblockDataArray> m_pcFieldRecords;
  LazyPicture m_cTexture;
  LazyPicture m_cResidual;
  LazyPicture m_cBaseTexture;   // deblocked and padded, at the base's size
  LazyPicture m_cBaseResidual;  // what the base inherited, at its size
};

// The last step of a base-mode macroblock's inter prediction: the parts that lie over intra macroblocks of a scaled
// base layer are taken from its texture.
inline bool hasIntraBaseAreas(const MacroblockRecord& mb, const MacroblockRecord* base) {
  return mb.m_bBaseMode && base && base->m_cIntraBaseAreas.mask != 0;
}
void fillFromIntraBase(const Planes& prediction, const ConstPlanes& baseTexture, const IntraBaseAreas& areas);

}  // namespace quarvel
