#pragma once

#include <array>
#include <vector>

#include "common/interlayer/resampling_positions.h"
#include "common/interlayer/resize_parameters.h"
#include "common/macroblock/macroblock_data_array.h"
#include "common/picture/picture.h"

namespace quarvel {

// A rectangle of samples.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Brings the texture or the residual of a base frame to the size and bit depth of the layer above.
class PictureResampler {
 public:
  void init(const ResizeParameters& parameters);

  // `area` is in luma samples, on macroblock steps. It is the whole frame unless the mode is ResampleMode::Frame.
  void resamplePicture(Picture& target, const Picture& base, const PlaneToneMaps& toneMaps, const Area& area) const;
  void resampleResidual(Picture& target, const Picture& base, const MacroblockDataArray& baseRecords,
                        const Area& area) const;
  // False when the area lies over base macroblocks that cannot have a residual. For ResampleMode::Frame only.
  bool coversResidual(const MacroblockDataArray& baseRecords, const Area& area) const;

 private:
  // One run of the filters, from a frame or field of the base to a frame or field of the layer.
  struct Pass {
    PicStructure from = PicStructure::Frame;
    PicStructure to = PicStructure::Frame;
    std::array<SamplePositions, 2> rows;  // luma, chroma
  };
  struct Job;

  template <class Filter>
  void resample(Picture& target, const Picture& base, int plane, const Area& area, Sample outside,
                const Filter& filter) const;
  const Pass* getSingleFieldPass() const;
  void convertPictureBitDepth(Picture& target, const Area& area, const PlaneToneMaps* toneMaps) const;
  void place(const Job& job) const;
  static void filterTexture(const Job& job);
  template <class BlockSizeAt>
  static void filterResidual(const Job& job, BlockSizeAt blockSizeAt);

  ResizeParameters m_cParameters;
  std::array<SamplePositions, 2> m_acColumns;  // luma, chroma
  std::vector<Pass> m_cPasses;
};

// Shifts, or looks up in `toneMap`. Residuals may be negative; they never have a tone map.
void convertBitDepth(Block samples, int width, int height, int fromDepth, int toDepth, const ToneMap* toneMap);

}  // namespace quarvel
