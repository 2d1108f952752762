/*
 * Collects source frames into a group and works out the order in which they are coded. addFrame
 * fills the positions, getCodingOrder lists the new ones by level, and advance carries the last
 * picture over as position 0. Pictures are recycled, so entries from m_iSize on hold stale data
 * that find must not search.
 */
#include "encoder/layer/picture_group.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace quarvel {

LayerPicture& PictureGroup::addFrame(const ConstPlanes& frame) {
  const LayerConfig& layer = m_rcSettings.layer;
  const int position = m_iSize++;
  if (position == std::ssize(m_apcPictures)) m_apcPictures.push_back(makePicture());

  LayerPicture& picture = (*this)[position];
  picture.source.importSamples(frame);
  picture.frameIndex = m_iPictureCounter++ << layer.m_iFrameRateShift;
  // Position 0 has as many trailing zeros as the type has bits, so the maximum brings it to level
  // 0. With 3 stages, position 8 gets level 0, 4 gets 1, 6 gets 2 and 5 gets 3.
  picture.temporalLevel = std::max(0, layer.m_iGopStages - std::countr_zero(static_cast<unsigned>(position)));
  picture.idr = layer.isIdrFrame(picture.frameIndex);
  picture.coded = picture.unavailable = false;
  // An IDR picture is coded before the pictures that lead up to it, so they lose their past.
  if (picture.idr && position > 0) (*this)[0].unavailable = true;
  return picture;
}

void PictureGroup::advance() {
  // Only pointers change places: the old position 0 becomes a spare for addFrame.
  std::swap(m_apcPictures[0], m_apcPictures[getLastPosition()]);
  m_iSize = 1;
  ++m_iGopIndex;
}

const LayerPicture* PictureGroup::find(int frameIndex) const {
  for (int position = 0; position < m_iSize; ++position) {
    if ((*this)[position].frameIndex == frameIndex) return &(*this)[position];
  }
  return nullptr;
}

std::vector<int> PictureGroup::getCodingOrder() const {
  std::vector<int> order(getFrameCount());
  std::iota(order.begin(), order.end(), getFirstPosition());
  // Stability keeps equal levels in ascending position: levels 0, 2, 1, 2, 0 in a first group give
  // the order 0, 4, 2, 1, 3.
  std::ranges::stable_sort(order, {}, [&](int position) { return (*this)[position].temporalLevel; });
  return order;
}

std::unique_ptr<LayerPicture> PictureGroup::makePicture() const {
  const LayerConfig& layer = m_rcSettings.layer;
  auto picture = std::make_unique<LayerPicture>(layer.m_cFormat);
  const auto addStore = [&](Store store) {
    picture->stores[static_cast<int>(store)] = std::make_unique<Picture>(layer.m_cFormat);
  };
  addStore(Store::Working);
  if (layer.hasRefinement()) {
    if (m_rcSettings.qualityForLayerAbove < kMaxFgsLayers || layer.m_bInterLayerRateGiven) addStore(Store::HighQuality);
    if (layer.isClosedLoop()) addStore(Store::ClosedLoop);
  }
  return picture;
}

}  // namespace quarvel
