/*
 * Runs one layer through its groups of pictures and joins the picture group, the crop windows, the
 * picture coder and the statistics around one shared state. That state is entered in the layer
 * directory, through which a layer reads the pictures and bit counts of its base. Lower layers
 * must therefore be ahead at each step: in choosing fields for a group and in coding each index.
 */
#include "encoder/layer/dependency_layer_encoder.h"

#include <cstdio>

#include "encoder/layer/qp_cascade.h"

namespace quarvel {

// The crop windows keep a reference into m_cState, so an encoder must stay at the address where it
// was built.
DependencyLayerEncoder::DependencyLayerEncoder(const EncoderConfig& config, int index, const EncoderParameterSets& sets,
                                               LayerDirectory& layers, EncoderControlManager& tools)
    : m_cState(config, index),
      m_rcLayers(layers),
      m_cCropWindows(m_cState.settings),
      m_cPictureCoder(m_cState, layers, sets, tools) {
  layers.add(m_cState);
}

ResultCode DependencyLayerEncoder::close() {
  TRY(m_cState.sip.writeAnalysis());
  TRY(m_cState.rate.close());
  return m_cPictureCoder.close();
}

ResultCode DependencyLayerEncoder::addFrame(const ConstPlanes& frame) {
  return m_cCropWindows.readPictureParameters(m_cState.group.addFrame(frame).window);
}

void DependencyLayerEncoder::initGop(std::minstd_rand& random) {
  m_aiCodingOrder = m_cState.group.getCodingOrder();
  if (m_aiCodingOrder.empty()) return;
  for (const int position : m_aiCodingOrder) {
    m_cState.group[position].fieldPair = chooseFieldCoding(m_cState.group[position], random);
  }
  computeScaleFactors(getSettings(), m_cState.group);
}

bool DependencyLayerEncoder::chooseFieldCoding(const LayerPicture& picture, std::minstd_rand& random) const {
  const LayerConfig& layer = getSettings().layer;
  if (layer.m_ePaff != PaffMode::Adaptive) return layer.m_ePaff == PaffMode::Fields;
  // The quality levels of a dependency layer are one picture to a decoder.
  const LayerPicture* lower =
      getSettings().refinesBase ? m_rcLayers[layer.m_iBaseLayerId].group.find(picture.frameIndex) : nullptr;
  // A quality level copies the choice of its base, whose initGop must have run before. No random
  // number is drawn then.
  return lower ? lower->fieldPair : random() % 2 == 1;
}

ResultCode DependencyLayerEncoder::processAccessUnit(int index, PendingAccessUnits& accessUnits) {
  // Groups may differ in length between layers, and an index past the end of this one does
  // nothing.
  if (index >= std::ssize(m_aiCodingOrder)) return ResultCode::Ok;
  const LayerConfig& layer = getSettings().layer;
  std::printf("FREXT_BITDEPTH: luma=%d, chroma=%d\n", layer.m_cFormat.bitDepthLuma, layer.m_cFormat.bitDepthChroma);
  // Taken before the level check below, so the bits of a base picture are collected even if this
  // layer skips its own.
  if (layer.hasBaseLayer()) m_cState.statistics.takeBaseLayerBits(m_rcLayers[layer.m_iBaseLayerId].statistics);

  const int position = m_aiCodingOrder[index];
  if (!isCodedLevel(m_cState.group[position])) return ResultCode::Ok;
  TRY(m_cPictureCoder.encodePicture(position, accessUnits));
  m_cState.statistics.finishPicture(m_cState.group[position]);
  return ResultCode::Ok;
}

ResultCode DependencyLayerEncoder::finishGop(EncoderOutput& output) {
  // The pictures are written before the group advances and lets go of its positions.
  TRY(exportOutputPictures(output));
  // What is still pending belongs to base pictures at levels that this layer leaves out.
  m_cState.statistics.takePendingBits();
  // A group cut short by the end of the input is not full and stays where it is.
  if (m_cState.group.isFull()) m_cState.group.advance();
  return ResultCode::Ok;
}

ResultCode DependencyLayerEncoder::exportOutputPictures(EncoderOutput& output) const {
  const PictureGroup& group = m_cState.group;
  // Goes by position in the group, not by coding order.
  for (int position = group.getFirstPosition(); position <= group.getLastPosition(); ++position) {
    const LayerPicture& picture = group[position];
    if (isCodedLevel(picture)) {
      TRY(output.writeReconFrame(getSettings().index, picture.get(picture.getBestStore()).getPlanes()));
    }
  }
  return ResultCode::Ok;
}

void DependencyLayerEncoder::addParameterSetBits(int bits) {
  m_cState.statistics.addParameterSetBits(bits);
  // The summary has room for them only in the very first row.
  if (getSettings().index == 0) m_cState.statistics.addBits(0, 0, bits);
}

}  // namespace quarvel
