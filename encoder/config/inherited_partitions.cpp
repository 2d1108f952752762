#include "encoder/config/inherited_partitions.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "common/base/report.h"
#include "common/interlayer/resize_parameters.h"
#include "common/interlayer/scaled_mode_deriver.h"

namespace quarvel {
namespace {

enum class Inheritance { None, Always, KeyPictures };

// Where every macroblock inside the window takes the mode and motion of the base layer. A quality level that predicts
// its key pictures from base representations keeps, with MGSKeyPicMotRef 0, the motion of the level below in them.
Inheritance getInheritance(const EncoderConfig& config, const LayerConfig& upper) {
  const InterLayerPred mode = upper.getInterLayerPred();
  if (mode == InterLayerPred::Always) return Inheritance::Always;
  const bool qualityLevel = mode == InterLayerPred::Adaptive && config.m_bCgsSnrRefinement &&
                            config.getLayer(upper.m_iBaseLayerId).m_iDependencyId == upper.m_iDependencyId;
  return qualityLevel && config.m_iEncodeKeyPictures != 0 && config.m_iMGSKeyPicMotRef == 0 ? Inheritance::KeyPictures
                                                                                            : Inheritance::None;
}

// What the upsampling of base records makes of a base macroblock's partitions, from the mildest to the worst.
enum class Upsampling {
  WholeQuadrants,  // each 8x8 block over one base 4x4 block: four 8x8 partitions at most
  Copy,            // a window of the base's size on whole macroblocks: mode and motion as they are
  Splitting,       // a base edge inside an 8x8 block splits it, and merges references into bi-prediction
};

Upsampling classifyWindow(const CropWindow& window, const VideoFormat& base, const VideoFormat& layer) {
  if (window.x % kMbSize == 0 && window.y % kMbSize == 0 && window.width == base.width &&
      window.height == base.height) {
    return Upsampling::Copy;
  }
  const bool whole = ScaledModeDeriver::keepsHalvesWhole(window.x, window.width, base.width, layer.width) &&
                     ScaledModeDeriver::keepsHalvesWhole(window.y, window.height, base.height, layer.height);
  return whole ? Upsampling::WholeQuadrants : Upsampling::Splitting;
}

bool movesWindow(const LayerConfig& layer) {
  return static_cast<EssMode>(layer.m_cEss.m_iExtendedSpatialScalability) == EssMode::PerPicture;
}

// A window of the crop file that coding refuses ends the run when its picture comes, and so never shapes partitions.
bool isCoded(const CropWindow& window, const LayerConfig& lower, const LayerConfig& upper) {
  return findCropWindowFault(window, lower.m_cFormat, upper.m_cFormat, upper.isInterlaced()) == nullptr;
}

// The windows that the layer's pictures may have: its one window, or those of its crop file that coding accepts.
std::vector<CropWindow> getWindows(const LayerConfig& lower, const LayerConfig& upper) {
  if (!movesWindow(upper)) return {upper.m_cEss.getWindow()};
  std::vector<CropWindow> windows;
  std::ranges::copy_if(upper.m_cEss.m_acPictureWindows, std::back_inserter(windows),
                       [&](const CropWindow& window) { return isCoded(window, lower, upper); });
  return windows;
}

// Field and frame macroblocks convert into each other with new sub-partitions. Where the window moves, the worst of
// its windows counts: the base keeps the limits of copies if one picture copies.
Upsampling classifyUpsampling(const LayerConfig& lower, const LayerConfig& upper) {
  if (lower.isInterlaced() || upper.isInterlaced()) return Upsampling::Splitting;
  Upsampling worst = Upsampling::WholeQuadrants;
  for (const CropWindow& window : getWindows(lower, upper)) {
    worst = std::max(worst, classifyWindow(window, lower.m_cFormat, upper.m_cFormat));
  }
  return worst;
}

bool hasSliceGroups(const LayerConfig& layer) {
  return layer.m_cSliceGroups.m_iNumSlicGrpMns1 > 0 || layer.m_cIroi.isUsed();
}

// Copied macroblocks follow each other in both layers where the window starts each row of the layer above and the
// macroblocks go in raster order. Elsewhere a copied one may follow a macroblock that the layer above chose, or one of
// the window's other rows.
bool keepsNeighbours(const LayerConfig& lower, const LayerConfig& upper) {
  const auto startsRows = [&](const CropWindow& window) {
    return window.x == 0 && window.y == 0 && window.width == upper.m_cFormat.width;
  };
  return std::ranges::all_of(getWindows(lower, upper), startsRows) && !hasSliceGroups(lower) && !hasSliceGroups(upper);
}

// What a layer that copies the partitions of the one below needs of them: its level's limits and those that the
// layers above it need in turn, with P_Skip counted as the P_8x8 that it becomes.
PartitionLimits getCopiedLimits(int levelIdc, const PartitionLimits& above, bool keepsNeighbours) {
  PartitionLimits limits = getPartitionLimits(levelIdc).stricter(above);
  if (limits.maxVectorsPerTwoMbs == PartitionLimits::kUnlimited) return limits;
  limits.skipAsQuadrants = true;
  return keepsNeighbours ? limits : limits.halved();
}

}  // namespace

// A layer that must inherit has no say in its partitions inside the window, so they must fit its level as they come.
// Where each 8x8 block lies over one base 4x4 block (twice the base's size on whole macroblocks, or at an offset of 0
// or 2 modulo 8), a macroblock gets four 8x8 partitions at most: 8 vectors and no bi-prediction below 8x8, whatever
// the base does. Where macroblocks are copied, the base keeps the layer's limits; they are tighter than the base's own
// level where the layer's level is higher, in P_Skip, which counts as four vectors, and where the window or slice
// groups make neighbours of macroblocks that are not neighbours below: there each macroblock keeps to half. The layers
// above a copying layer pass their needs on, since its partitions are the base's.
InheritedPartitions InheritedPartitions::derive(const EncoderConfig& config, std::span<const int> levelIdcs,
                                                int layer) {
  InheritedPartitions needs;
  const LayerConfig& lower = config.getLayer(layer);
  for (const LayerConfig& upper : config.getLayers()) {
    if (upper.m_iBaseLayerId != layer) continue;
    const Inheritance inheritance = getInheritance(config, upper);
    if (inheritance == Inheritance::None || classifyUpsampling(lower, upper) != Upsampling::Copy) continue;
    const InheritedPartitions above = derive(config, levelIdcs, upper.m_iLayerIndex);
    const int level = levelIdcs[upper.m_iLayerIndex];
    const bool neighbours = keepsNeighbours(lower, upper);
    needs.keyPictures = needs.keyPictures.stricter(getCopiedLimits(level, above.keyPictures, neighbours));
    if (inheritance == Inheritance::Always) {
      needs.always = needs.always.stricter(getCopiedLimits(level, above.always, neighbours));
    }
  }
  return needs;
}

namespace {

// What keeps inherited partitions from the limit.
std::string getSplittingCause(const LayerConfig& lower, const LayerConfig& upper) {
  for (const LayerConfig* layer : {&lower, &upper}) {
    if (layer->isInterlaced()) {
      return "; layer " + std::to_string(layer->m_iLayerIndex) + " is interlaced (" +
             (layer->m_bMbAff ? "MbAff 1" : "Paff " + std::to_string(static_cast<int>(layer->m_ePaff))) + ")";
    }
  }
  if (!movesWindow(upper)) return "";
  const std::vector<CropWindow>& windows = upper.m_cEss.m_acPictureWindows;
  for (size_t picture = 0; picture < windows.size(); ++picture) {
    const CropWindow& window = windows[picture];
    if (isCoded(window, lower, upper) &&
        classifyWindow(window, lower.m_cFormat, upper.m_cFormat) == Upsampling::Splitting) {
      return "; " + upper.m_cEss.m_cPicParamFile + " gives picture " + std::to_string(picture) + " the window " +
             std::to_string(window.x) + "," + std::to_string(window.y) + "," + std::to_string(window.width) + "," +
             std::to_string(window.height);
    }
  }
  return "";
}

}  // namespace

ResultCode checkInheritedPartitions(const EncoderConfig& config, std::span<const int> levelIdcs) {
  for (const LayerConfig& upper : config.getLayers()) {
    const Inheritance inheritance = getInheritance(config, upper);
    if (inheritance == Inheritance::None) continue;
    const int index = upper.m_iLayerIndex, level = levelIdcs[index];
    const PartitionLimits needed =
        getPartitionLimits(level).stricter(InheritedPartitions::derive(config, levelIdcs, index).keyPictures);
    const LayerConfig& lower = config.getLayer(upper.m_iBaseLayerId);
    if (needed.isUnlimited() || classifyUpsampling(lower, upper) != Upsampling::Splitting) continue;
    const bool always = inheritance == Inheritance::Always;
    return reportFailure(
        ResultCode::InvalidValue,
        "layer %d must inherit %s from layer %d (%s), and at level %d.%d two macroblocks may hold no more than %d "
        "vectors: inherited partitions keep to that only where both layers are progressive and the window has the "
        "base's size on whole macroblocks, or twice it at an offset of 0 or 2 modulo 8%s; %s",
        index, always ? "every macroblock's partitions" : "the partitions of its key pictures", upper.m_iBaseLayerId,
        always ? "InterLayerPred 1" : "MGSKeyPicMotRef 0", level / 10, level % 10, needed.maxVectorsPerTwoMbs,
        getSplittingCause(lower, upper).c_str(),
        always ? "with InterLayerPred 2 the layer chooses" : "with MGSKeyPicMotRef 1 its key pictures choose");
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
