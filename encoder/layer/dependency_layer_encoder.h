#pragma once

#include <random>
#include <vector>

#include "encoder/layer/crop_window_source.h"
#include "encoder/layer/picture_coder.h"

namespace quarvel {

// Codes one layer, a group of pictures at a time: addFrame for each of its frames, initGop, processAccessUnit for each
// index in turn, finishGop. The layers take turns for each index, lowest first.
class DependencyLayerEncoder {
 public:
  DependencyLayerEncoder(const EncoderConfig& config, int index, const EncoderParameterSets& sets,
                         LayerDirectory& layers, EncoderControlManager& tools);

  ResultCode open() { return m_cPictureCoder.open(); }
  ResultCode close();

  ResultCode addFrame(const ConstPlanes& frame);
  bool isGopComplete() const { return m_cState.group.isFull(); }
  int getFrameCount() const { return m_cState.group.getFrameCount(); }

  // `random` makes the choice between frames and fields where that is left open.
  void initGop(std::minstd_rand& random);
  // Codes the picture that has this index in the group's coding order, if there is one.
  ResultCode processAccessUnit(int index, PendingAccessUnits& accessUnits);
  ResultCode finishGop(EncoderOutput& output);

  void addParameterSetBits(int bits);
  const LayerSettings& getSettings() const { return m_cState.settings; }
  const LayerStatistics& getStatistics() const { return m_cState.statistics; }

 private:
  bool isCodedLevel(const LayerPicture& picture) const {
    return picture.temporalLevel <= getSettings().getHighestCodedLevel();
  }
  bool chooseFieldCoding(const LayerPicture& picture, std::minstd_rand& random) const;
  ResultCode exportOutputPictures(EncoderOutput& output) const;

  LayerState m_cState;
  const LayerDirectory& m_rcLayers;
  CropWindowSource m_cCropWindows;
  PictureCoder m_cPictureCoder;
  std::vector<int> m_aiCodingOrder;
};

}  // namespace quarvel
