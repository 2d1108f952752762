/*
 * Checks the keys of a single layer once they have been read, and turns them into the values that
 * coding uses. LayerConfig::check() looks at the layer mostly by itself: it first refuses what
 * cannot be coded, then clamps, replaces or derives fields in place.
 * LayerConfig::checkAgainstBase() compares the layer with the one it predicts from and classifies
 * the window between them. It relies on check() having run, since that fills in the window of a
 * layer without cropping. Both work on the layer's own fields, above all m_cEss and m_cIroi, and a
 * refusal ends them early through TRY.
 */
#include "encoder/config/layer_config.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "common/interlayer/resize_parameters.h"
#include "encoder/config/check_rules.h"

namespace quarvel {
namespace {

constexpr int kInteractiveSliceMode = 4;
constexpr int kSameSize = 0;
constexpr int kDyadic = 1;
constexpr int kAnyRatio = 3;
// A value of m_iExtendedSpatialScalability, unlike the three above, which go into
// m_iSpatialScalabilityType.
constexpr int kWindowPerPicture = 2;

ResultCode checkFormat(const LayerConfig& layer, const VideoFormat* base) {
  const VideoFormat& format = layer.m_cFormat;
  // Every condition in such a list is evaluated before enforce() is called, so no entry can
  // protect a later one; a test that relies on an earlier result needs its own call. Interlaced
  // layers need a multiple of 32 because each field has to consist of whole macroblocks: a height
  // of 48 would give fields of 24 rows.
  TRY(enforce({
      {layer.mayHaveRefinement() && layer.isInterlaced(), "Interlaced FGS not supported"},
      {format.height % (2 * kMbSize) != 0 && layer.isInterlaced(),
       "Frame Height must be a multiple of 32 for interlace"},
      {format.width <= 0 || format.width % kMbSize != 0, "Frame Width must be a multiple of 16"},
      {format.height <= 0 || format.height % kMbSize != 0, "Frame Height must be a multiple of 16"},
  }));
  TRY(checkFrameSize(format, base, layer.isInterlaced()));
  return enforce({
      {outside(format.bitDepthLuma, kMinBitDepth, kMaxBitDepth), "BitDepthLuma must be in the range of [8..14]"},
      {outside(format.bitDepthChroma, kMinBitDepth, kMaxBitDepth), "BitDepthChroma must be in the range of [8..14]"},
      {layer.m_dFrameRateIn < layer.m_dFrameRateOut,
       "Output frame rate must be less than or equal to input frame rate"},
  });
}

ResultCode checkTools(const LayerConfig& layer) {
  constexpr double kMaxRate = 1e9;
  const bool badQp = isUnusableQp(layer.m_dQP) || isUnusableQp(layer.m_dMeQPLP) ||
                     std::ranges::any_of(layer.m_adMeQP, isUnusableQp) ||
                     std::ranges::any_of(layer.m_adDQP4TLevel, isUnusableQp);
  // A base must have a lower index than its layer, so layer 0 can have none. The recursion in
  // InheritanceLimits::derive and InheritedPartitions::derive, which climbs from a layer to those
  // that name it as base, ends because of this rule.
  return enforce({
      {outside(layer.m_iFRExt, 0, 2), "FRExt mode not supported"},
      {outside(layer.m_iMaxDeltaQP, 0, 7), "MaxAbsDeltaQP not supported"},
      {outside<double>(layer.m_dNumFGSLayers, 0, kMaxFgsLayers), "Number of FGS layers not supported"},
      {outside(layer.m_eInterLayerPred, InterLayerPred::Off, InterLayerPred::IntraBaseOnly),
       "Unsupported inter-layer prediction mode"},
      {outside(layer.m_eMotionInfoMode, MotionInfoMode::Off, MotionInfoMode::Write), "Motion info mode not supported"},
      {outside(layer.m_iClosedLoop, 0, 2), "Unsupported closed-loop mode"},
      {outside(layer.m_iBaseLayerId, kNoBaseLayer, layer.m_iLayerIndex - 1), "BaseLayerId is not possible"},
      {outside(layer.m_ePaff, PaffMode::Frames, PaffMode::Adaptive), "Paff must be 0, 1 or 2"},
      {badQp, kQpNotFinite},
      {outside(layer.m_iLowComplexityMbMode, 0, 1), "LowComplexityMbMode must be 0 or 1"},
      {outside(layer.m_iFGSMotion, 0, 2), "FGSMotion must be 0, 1 or 2"},
      {outside(layer.m_iFGSGroupingSize, 1, 16), "FGSGroupingSize must be in the range of [1..16]"},
      {outside(layer.m_iFGSVectorMode, 0, 1), "FGSVectorMode must be 0 or 1"},
      {outside(layer.m_iFgsEncStructure, 0, 1), "FgsEncStructure must be 0 or 1"},
      {outside(layer.m_iWeightZeroBlock, 0, kMaxZeroWeight) || outside(layer.m_iWeightZeroCoeff, 0, kMaxZeroWeight),
       "WeightZeroBlock and WeightZeroCoeff must be in the range of [0..32]"},
      {outside(layer.m_iPLR, 0, 100), "PLR must be in the range of [0..100]"},
      {outside(layer.m_dFgsTargetRate, 0.0, kMaxRate) || outside(layer.m_dInterLayerRate, 0.0, kMaxRate),
       "FGS bit rate not supported"},
      {layer.m_eSipAnalysisMode != SipAnalysisMode::Off && !layer.m_cEncSIPFile.empty(), "Unsupported SIP mode\n"},
  });
}

// The test for an empty list matters beyond the choice of mode: makeGrid() reads the first and
// last width, which an empty list does not have.
bool wantsInteractiveRegions(const LayerConfig& layer) {
  return layer.m_iSliceMode == kInteractiveSliceMode && !layer.m_cSliceGroups.m_aiRunLengthMinus1.empty();
}

// Has to follow checkFormat(), which rules out a picture width of zero; the rectangle test divides
// by the width in macroblocks. With a single slice group just the map type is checked, and the
// lists are left unexamined.
ResultCode checkSliceGroups(const LayerConfig& layer) {
  constexpr int kMaxUnits = 1 << 30;  // a run or a change rate beyond the picture only leaves groups empty
  const SliceGroupConfig& groups = layer.m_cSliceGroups;
  if (outside(groups.m_iSlcGrpMapType, 0, 6)) return refuse("SlcGrpMapType must be in the range of [0..6]");
  if (groups.m_iNumSlicGrpMns1 == 0) return ResultCode::Ok;
  const int width = layer.m_cFormat.widthInMbs();
  // An interlaced layer has one map unit for two macroblocks, one above the other: 45 x 36
  // macroblocks give 810 units in place of 1620. The division leaves no remainder, as
  // checkFormat() demands a height that is a multiple of 32.
  const int mapUnits = width * layer.m_cFormat.heightInMbs() / (layer.isInterlaced() ? 2 : 1);
  const auto anyOutside = [](const std::vector<int>& values, int highest) {
    return std::ranges::any_of(values, [highest](int value) { return outside(value, 0, highest); });
  };
  // Compares columns as well as addresses. In a picture 11 macroblocks wide, 12 to 24 runs from
  // column 1 to column 2 and passes; 13 to 23 also ascends, but runs from column 2 back to column
  // 1 and fails.
  const auto isRectangle = [width](int topLeft, int bottomRight) {
    return topLeft <= bottomRight && topLeft % width <= bottomRight % width;
  };
  // The lists are checked whatever the map type is, but the change rate just for types 3 to 5. The
  // rectangle entry tests the ranges first, so isRectangle sees addresses inside the map alone;
  // corner lists of different lengths fail it too.
  return enforce({
      {anyOutside(groups.m_aiRunLengthMinus1, kMaxUnits), "Slice group run length not supported"},
      {anyOutside(groups.m_aiTopLeft, mapUnits - 1) || anyOutside(groups.m_aiBottomRight, mapUnits - 1) ||
           !std::ranges::equal(groups.m_aiTopLeft, groups.m_aiBottomRight, isRectangle),
       "A slice group rectangle does not lie inside the picture"},
      {anyOutside(groups.m_aiSliceGroupId, groups.m_iNumSlicGrpMns1), "A slice group id exceeds NumSlicGrpMns1"},
      {!outside(groups.m_iSlcGrpMapType, 3, 5) && outside(groups.m_iSlcGrpChgRtMus1, 0, kMaxUnits),
       "SlcGrpChgRtMus1 not supported"},
  });
}

ResultCode checkRegions(const LayerConfig& layer) {
  for (const RegionOfInterest& region : layer.m_acRegions) {
    TRY(enforce({
        {outside(region.id, 0, kMaxRegions - 1), "A region id must be in the range of [0..7]"},
        {outside(region.sliceGroup, 0, 7), "A region's slice group must be in the range of [0..7]"},
        {outside(region.scalableLayer, 0, 255), "A region's layer id must be in the range of [0..255]"},
    }));
  }
  return ResultCode::Ok;
}

// Lists the slices column by column, each from top to bottom, with the addresses of its first and
// last macroblock. Widths of 4, 4 and 3 in a picture of 11 x 9 macroblocks, with slices 4 rows
// high, start with 0 to 36, 44 to 80 and 88 to 91, the last being a single row. The slice height
// must be at least 1, or the inner loop would not end.
IroiDivision makeGrid(const std::vector<int>& widthsMinus1, int sliceHeight, const VideoFormat& format) {
  const int width = format.widthInMbs();
  const int height = format.heightInMbs();
  IroiDivision division;
  // Type 0 needs equal columns, except that the last may be narrower: stored widths {3, 3, 2}
  // qualify, while {3, 2, 3} and {2, 2, 3} are type 1. A single column is type 0.
  const bool regular = widthsMinus1.back() <= widthsMinus1.front() &&
                       std::all_of(widthsMinus1.begin(), widthsMinus1.end() - 1,
                                   [&](int value) { return value == widthsMinus1.front(); });
  division.m_iType = regular ? 0 : 1;
  int left = 0;
  for (int widthMinus1 : widthsMinus1) {
    for (int top = 0; top < height; top += sliceHeight) {
      const int rows = std::min(sliceHeight, height - top);
      const int first = top * width + left;
      division.m_acSlices.push_back({widthMinus1 + 1, rows, first, first + (rows - 1) * width + widthMinus1});
    }
    left += widthMinus1 + 1;
  }
  return division;
}

// Reads the run lengths as the widths of columns. A layer whose grid does not fit is coded without one.
void divideIntoRegions(LayerConfig& layer) {
  const std::vector<int>& widthsMinus1 = layer.m_cSliceGroups.m_aiRunLengthMinus1;
  // The sum starts at the number of columns because each stored value is one less than its width:
  // {3, 3, 2} gives 3 + 8 = 11.
  if (std::accumulate(widthsMinus1.begin(), widthsMinus1.end(), std::ssize(widthsMinus1)) !=
      layer.m_cFormat.widthInMbs()) {
    std::printf("Unsupported IROI mode\n");
  } else if (layer.m_iSliceArgument < 1) {
    std::printf("IROI error\n");
  } else {
    // Slices taller than the picture leave one slice per column.
    const int sliceHeight = std::min(layer.m_iSliceArgument, layer.m_cFormat.heightInMbs());
    layer.m_cIroi = makeGrid(widthsMinus1, sliceHeight, layer.m_cFormat);
    if (layer.m_dNumFGSLayers == 0) layer.m_iFGSMotion = 0;
    std::printf("IROI: Slice Division Type %d, Num Slice %zu\n", layer.m_cIroi.m_iType,
                layer.m_cIroi.m_acSlices.size());
  }
}

// These keys have no wrong values: a count that lies beyond its range means the upper end.
void clampKeys(LayerConfig& layer) {
  // Negative values go to the upper end as well, not to 0: a vector length of -1 becomes 16.
  const auto saturate = [](int& value, int highest) {
    if (outside(value, 0, highest)) value = highest;
  };
  saturate(layer.m_iBaseQuality, kMaxFgsLayers);
  for (int& length : layer.m_aiFGSVector) saturate(length, 16);
  layer.setEnhRefME(layer.m_dEnhRefME);
  // checkTools() has already refused weights out of range, so the one change left to make here is
  // from 1 to 0.
  layer.setZeroWeights(layer.m_iWeightZeroBlock, layer.m_iWeightZeroCoeff);
}

// Leaves the chroma phases as they are; callers that want those replaced do it themselves.
void useWholePicture(EssConfig& ess, const VideoFormat& format) {
  ess.m_iOutWidth = format.width;
  ess.m_iOutHeight = format.height;
  ess.m_iPosX = ess.m_iPosY = 0;
}

ResultCode checkChromaPhases(const EssConfig& ess) {
  for (int phase : {ess.m_iChromaPhaseX, ess.m_iChromaPhaseY, ess.m_iBaseChromaPhaseX, ess.m_iBaseChromaPhaseY}) {
    if (outside(phase, -1, 2)) return refuse("Chroma phases must be in the range of [-1..2]");
  }
  return ResultCode::Ok;
}

ResultCode checkWindow(const LayerConfig& layer, const VideoFormat& base) {
  const EssConfig& ess = layer.m_cEss;
  const CropWindow window = ess.getWindow();
  const char* windowFault = findCropWindowFault(window, base, layer.m_cFormat, false);
  return enforce({
      {outside(ess.m_iExtendedSpatialScalability, 0, kWindowPerPicture), "UseESS must be 0, 1 or 2"},
      {windowFault != nullptr, windowFault},
  });
}

// The position is tested before the size. Over a 352x288 base, a 704x576 window at 0,0 is dyadic,
// but at 8,0 it counts as any ratio, and so does a window of the base's own size there. Doubling
// one dimension alone is any ratio too.
int classifyRatio(const EssConfig& ess, const VideoFormat& base) {
  if (ess.m_iExtendedSpatialScalability == kWindowPerPicture || ess.m_iPosX % kMbSize != 0 ||
      ess.m_iPosY % kMbSize != 0) {
    return kAnyRatio;
  }
  if (ess.m_iOutWidth == base.width && ess.m_iOutHeight == base.height) return kSameSize;
  if (ess.m_iOutWidth == 2 * base.width && ess.m_iOutHeight == 2 * base.height) return kDyadic;
  return kAnyRatio;
}

}  // namespace

CropWindow EssConfig::getWindow() const { return {m_iPosX, m_iPosY, m_iOutWidth, m_iOutHeight}; }

// The mode in effect, which can differ from the key m_eInterLayerPred. ForbidPrediction overrides
// the key; KeepPrediction changes nothing but Off, which becomes Always, so a layer set to
// Adaptive stays adaptive.
InterLayerPred LayerConfig::getInterLayerPred() const {
  if (!hasBaseLayer() || m_eSipAnalysisMode == SipAnalysisMode::ForbidPrediction) return InterLayerPred::Off;
  const bool forced = m_eSipAnalysisMode == SipAnalysisMode::KeepPrediction;
  return forced && m_eInterLayerPred == InterLayerPred::Off ? InterLayerPred::Always : m_eInterLayerPred;
}

// A NaN share fails the comparison and becomes 0, like a negative one; 1.7 becomes 1.
void LayerConfig::setEnhRefME(double share) { m_dEnhRefME = share > 0 ? std::min(share, 1.0) : 0; }

// Where checkTools() refuses a weight out of range, this setter saturates it: both -3 and 40
// become kMaxZeroWeight.
void LayerConfig::setZeroWeights(int block, int coefficient) {
  const auto toSendable = [](int weight) {
    if (outside(weight, 0, kMaxZeroWeight)) return kMaxZeroWeight;
    return weight == 1 ? 0 : weight;  // the slice header cannot tell 1 from 0
  };
  m_iWeightZeroBlock = toSendable(block);
  m_iWeightZeroCoeff = toSendable(coefficient);
}

// The refusals up to clampKeys() change nothing, so a layer that they stop still holds the values
// as read. Everything after that point may rely on the ranges they establish.
ResultCode LayerConfig::check(const VideoFormat* base) {
  TRY(checkChromaPhases(m_cEss));  // before the phases of a layer without a window are replaced
  TRY(checkFormat(*this, base));
  TRY(checkTools(*this));
  TRY(checkSliceGroups(*this));
  TRY(checkRegions(*this));
  clampKeys(*this);
  // -1 stands for "same as the layer's QP", so it has to pass checkTools() first.
  if (m_dMeQPLP == -1) m_dMeQPLP = m_dQP;
  if (m_iLayerIndex == 0) m_iBaseQuality = 0;

  if (!hasBaseLayer() || m_eInterLayerPred == InterLayerPred::Off) {
    m_cLumaToneMap.m_eMode = m_cChromaToneMap.m_eMode = ToneMapSource::Off;
  }
  if (!hasBaseLayer()) {
    if (m_bAvcRewrite) std::printf("AvcRewriteFlag should be false for base layer, reset to 0\n");
    m_bAvcRewrite = false;
    // Has to precede the setting of m_bCrop below, or a layer without a base could keep a cropping
    // window that relates to nothing.
    m_cEss.m_iExtendedSpatialScalability = 0;
    if (!hasRefinement()) m_cEss = {};  // only the SPS of its refinement slices can carry its chroma phases
  }
  m_cEss.m_bCrop = m_cEss.m_iExtendedSpatialScalability != 0;
  if (!m_cEss.m_bCrop) {
    useWholePicture(m_cEss, m_cFormat);
    m_cEss.m_iBaseChromaPhaseX = m_cEss.m_iChromaPhaseX;
    m_cEss.m_iBaseChromaPhaseY = m_cEss.m_iChromaPhaseY;
  }
  // Comes before the last refusal, which looks at the grid that this call may set.
  if (wantsInteractiveRegions(*this)) divideIntoRegions(*this);
  return enforce({{m_cIroi.isUsed() && isInterlaced(), "Interlaced IROI not supported"}});
}

// Expects check() to have run on this layer: without cropping, the window tested here is the whole
// picture that check() filled in. Input rates may differ by powers of two, so 60 over 15 passes
// and 60 over 20 is refused.
ResultCode LayerConfig::checkAgainstBase(const LayerConfig& base) {
  TRY(enforce({
      {m_dFrameRateIn < base.m_dFrameRateIn, "Input frame rate less than base layer output frame rate"},
      {log2Ratio(base.m_dFrameRateIn, m_dFrameRateIn) == kNoPowerOfTwo,
       "Input Frame rate must be a power of 2 from layer to layer"},
      {m_cFormat.width < base.m_cFormat.width, "Frame width  less than base layer frame width"},
      {m_cFormat.height < base.m_cFormat.height, "Frame height less than base layer frame height"},
      {m_cEss.m_iPosX % 2 != 0 || m_cEss.m_iPosY % 2 != 0, "Cropping Window must be even aligned"},
  }));
  // Here the windows come from the crop file, one for each picture, so the single window is set to
  // the whole picture before it is tested.
  if (m_cEss.m_iExtendedSpatialScalability == kWindowPerPicture) useWholePicture(m_cEss, m_cFormat);
  TRY(checkWindow(*this, base.m_cFormat));
  m_cEss.m_iSpatialScalabilityType = classifyRatio(m_cEss, base.m_cFormat);
  // A layer without a window whose size is neither the base's nor twice it is treated as if it had
  // one: 528x432 over 352x288 goes from 0 to 1. This has to happen before `rewrites` is computed,
  // which then comes out false for such a layer.
  if (m_cEss.m_iSpatialScalabilityType == kAnyRatio)
    m_cEss.m_iExtendedSpatialScalability = std::max(m_cEss.m_iExtendedSpatialScalability, 1);
  // A layer with a window drops its rewrite flag; without one, rewriting leaves no base samples to predict from.
  const bool rewrites = m_bAvcRewrite && m_cEss.m_iExtendedSpatialScalability == 0;
  return enforce({{rewrites && m_eInterLayerPred == InterLayerPred::IntraBaseOnly,
                   "AvcRewriteFlag and InterLayerPred 3 together are not supported"}});
}

}  // namespace quarvel
