#pragma once

#include <memory>
#include <vector>

#include "encoder/layer/layer_picture.h"
#include "encoder/layer/layer_settings.h"

namespace quarvel {

// The frames of a layer that are coded together. Position 0 is the key picture that ended the previous group; only the
// first group codes it itself. A full group ends in a key picture; the last one may stop short of that.
class PictureGroup {
 public:
  explicit PictureGroup(const LayerSettings& settings) : m_rcSettings(settings) {}

  LayerPicture& addFrame(const ConstPlanes& frame);
  // Makes the last picture position 0 of the next group.
  void advance();

  int getIndex() const { return m_iGopIndex; }
  int getFirstPosition() const { return m_iGopIndex == 0 ? 0 : 1; }  // of the frames that are new in this group
  int getLastPosition() const { return m_iSize - 1; }
  int getFrameCount() const { return m_iSize - getFirstPosition(); }
  bool isFull() const { return getLastPosition() == m_rcSettings.getGopSize(); }

  LayerPicture& operator[](int position) { return *m_apcPictures[position]; }
  const LayerPicture& operator[](int position) const { return *m_apcPictures[position]; }
  const LayerPicture* find(int frameIndex) const;

  // From a picture to its nearest neighbours of a lower temporal level.
  int getReferenceDistance(int position) const { return m_rcSettings.getGopSize() >> (*this)[position].temporalLevel; }

  // The new positions level by level, each level from left to right.
  std::vector<int> getCodingOrder() const;

 private:
  std::unique_ptr<LayerPicture> makePicture() const;

  const LayerSettings& m_rcSettings;
  std::vector<std::unique_ptr<LayerPicture>> m_apcPictures;  // those beyond m_iSize wait to be used again
  int m_iSize = 0;
  int m_iGopIndex = 0;
  int m_iPictureCounter = 0;
};

}  // namespace quarvel
