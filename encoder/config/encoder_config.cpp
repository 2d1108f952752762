/*
 * Checks the configuration and fills in the values that follow from it. EncoderConfig::check tests
 * the loop filter and motion search first, then takes either the single-layer path or the scalable
 * one, which checks the sequence and then the layers from the lowest up. That order matters, as a
 * layer reads what was derived for the sequence and for lower layers, and may change its base
 * layer. Most faults print a message through refuse, and TRY hands the result up to the caller.
 * Tone maps are built in a separate pass that relies on a passed check.
 */
#include "encoder/config/encoder_config.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/syntax/level_limits.h"
#include "encoder/config/check_rules.h"

namespace quarvel {
namespace {

constexpr int kMaxListSize = 15;
constexpr const char* kNoFrames = "Total Number Of Frames must be greater than 0";

ResultCode checkAvcMode(const EncoderConfig& config) {
  const VideoFormat& format = config.getLayer(0).m_cFormat;
  TRY(enforce({
      {format.width <= 0 || format.width % kMbSize != 0, "Frame Width  must be greater than 0 and a multiple of 16"},
      {format.height <= 0 || format.height % kMbSize != 0, "Frame Height must be greater than 0 and a multiple of 16"},
  }));
  // Comes after the rules above, so the size in macroblocks is taken from positive multiples of
  // 16.
  TRY(checkFrameSize(format, nullptr, false));
  TRY(enforce({
      {config.m_dFrameRate == 0 || outside(config.m_dFrameRate, 0.0, kMaxFrameRate), "Frame rate not supported"},
      {config.m_iFramesToBeEncoded <= 0, kNoFrames},
  }));
  return config.m_cAvc.check();
}

ResultCode checkGroupOfPictures(EncoderConfig& config) {
  const int size = config.m_iGOPSize;
  // Returns before the rules below are evaluated: they take the remainder by the size even where
  // an earlier rule is broken, so a size of 0 must not get that far.
  if (outside(size, 1, 1 << kMaxGopStages)) return refuse("GOP Size not supported");
  // Any other negative period counts as a very long one.
  const bool periodic = config.m_iIntraPeriod != kNoIntraPeriod;
  // The unsigned detour makes -16 a period of 4294967280, which passes as a multiple of a GOP size
  // of 16. A period of 0 stays 0 and is refused as smaller than the GOP.
  const int64_t period = static_cast<uint32_t>(config.m_iIntraPeriod);
  config.m_iLog2GopSize = log2Ratio(1, size);
  TRY(enforce({
      {config.m_iLog2GopSize == kNoPowerOfTwo, "GOP Size must be a power of 2"},
      {periodic && period < size, "Intra period must be greater or equal to GOP size"},
      {periodic && period % size != 0, "Intra period must be a power of 2 of GOP size (or -1)"},
  }));
  // Counts the groups between two that start a period: period 32 with GOP size 8 gives 3, and a
  // period equal to the GOP size gives 0.
  config.m_iIntraPeriodInGops = config.m_iIntraPeriod > 0 ? config.m_iIntraPeriod / size - 1 : kNoIntraPeriod;
  return ResultCode::Ok;
}

ResultCode checkScalableSequence(EncoderConfig& config) {
  TRY(enforce({
      {config.m_dFrameRate == 0 || outside(config.m_dFrameRate, 0.0, kMaxFrameRate),
       "Maximum frame rate not supported"},
      {std::isnan(config.m_dMaxDelay) || config.m_dMaxDelay < 0, "Maximum delay must be greater than or equal to 0"},
      {config.m_iFramesToBeEncoded <= 0, kNoFrames},
  }));
  TRY(checkGroupOfPictures(config));
  // These five settings share one range and one message.
  const std::array reducedComplexity = {config.m_iRCDOBlockSizes, config.m_iRCDOMotionCompensationY,
                                        config.m_iRCDOMotionCompensationC, config.m_iRCDODeblocking,
                                        config.m_i4TapMotionCompensationY};
  return enforce({
      {outside(config.m_iNumberReferenceFrames, 1, kMaxListSize), "Number of reference frames not supported"},
      {outside(config.m_iBaseLayerMode, 0, 2), "Base layer mode not supported"},
      {outside(config.m_iNumLayers, 1, kMaxLayers), "Number of layers not supported"},
      {outside(config.m_iEncodeKeyPictures, 0, 2), "Key picture mode not supported"},
      {outside(config.m_iMGSControl, 0, 2), "Unsupported value for MGSControl"},
      {config.m_iMGSControl != 0 && !config.m_bCgsSnrRefinement,
       "MGSControl can only be specified in connection with CGSSNRRefinementFlag=1"},
      {outside(config.m_iMGSKeyPicMotRef, 0, 1), "Unsupported value for MGSKeyPicMotRef"},
      {std::ranges::any_of(reducedComplexity, [](int setting) { return outside(setting, 0, 2); }),
       "The RCDO and 4Tap keys must be 0, 1 or 2"},
  });
}

ResultCode checkFrameRates(const EncoderConfig& config, LayerConfig& layer) {
  // At a maximum of 30, an input rate of 15 and an output rate of 7.5 give one output stage and a
  // shift of 1. With a GOP size of 16, the layer then has 4 - 1 = 3 stages of its own.
  const int outputStages = log2Ratio(layer.m_dFrameRateOut, layer.m_dFrameRateIn);
  const int shift = log2Ratio(layer.m_dFrameRateIn, config.m_dFrameRate);
  // A failed ratio is -1 and can hide in the sum, as -1 + 1 = 0 is in range, so the last two rules
  // test each ratio alone.
  TRY(enforce({
      {layer.m_dFrameRateIn > config.m_dFrameRate, "Input frame rate must not be greater than maximum frame rate"},
      {outside(outputStages + shift, 0, config.m_iLog2GopSize),
       "Number of decomposition stages is too small for the specified output rate"},
      {outputStages == kNoPowerOfTwo, "Input frame rate must be a power of 2 of output frame rate"},
      {shift == kNoPowerOfTwo, "Maximum frame rate must be a power of 2 of input frame rate"},
  }));
  // Turns milliseconds into frames at the maximum rate: 100 ms at 30 frames per second are 3
  // frames, or 1 after a shift of 1. The cap keeps the cast to int defined for huge delays.
  const double delay =
      std::min<double>(config.m_dMaxDelay * config.m_dFrameRate / 1000, std::numeric_limits<int>::max());
  layer.m_iOutputRateStages = outputStages;
  layer.m_iFrameRateShift = shift;
  layer.m_iGopStages = config.m_iLog2GopSize - shift;
  layer.m_iFrameDelay = static_cast<int>(delay) >> shift;
  return ResultCode::Ok;
}

// All layers restart their picture order counts at the IDR pictures of layer 0, so each needs one there.
ResultCode checkIdrPeriod(const EncoderConfig& config, const LayerConfig& layer) {
  const int64_t period = layer.m_iIDRPeriod;
  const int64_t lowestPeriod = config.getLayer(0).m_iIDRPeriod;
  // With a GOP size of 16 and a period of 64 in layer 0, 32 passes for a higher layer, while 48
  // and 0 do not. The test for 0 stands before the remainder and so prevents a division by zero.
  return enforce({
      {period % config.m_iGOPSize != 0, "IDRPeriod must be a multiple of the GOP size"},
      {lowestPeriod != 0 && (period == 0 || lowestPeriod % period != 0),
       "IDRPeriod must give every layer an IDR picture wherever layer 0 has one"},
  });
}

// Every coded temporal level but the highest holds references, and the highest is coded last in its group: as it
// starts, all the group's references are still to be used. These are every 2^(N+1)th picture and the one that the
// group starts from, unless an IDR picture ends the group. The largest group is the first, or a full one.
int countReferencesAtOnce(const EncoderConfig& config, const LayerConfig& layer) {
  const int gopSize = 1 << layer.m_iGopStages;
  // Counts the frames left at the layer's rate, including the first: of 10 frames, a shift of 1
  // keeps 0, 2, 4, 6 and 8, and (9 >> 1) + 1 = 5.
  const int frames = ((config.m_iFramesToBeEncoded - 1) >> layer.m_iFrameRateShift) + 1;
  const int lastPosition = std::min(frames - 1, gopSize);
  // The limit keeps the step within the group, so that a full group still counts its last picture
  // when the output rate leaves no stage below it.
  const int referenceStep = 1 << std::min(layer.m_iOutputRateStages + 1, layer.m_iGopStages);
  // Only a period of exactly one group ends every full group in an IDR picture. With a longer
  // period some group may not end in one, and the larger count holds.
  const bool endsInIdr = lastPosition == gopSize && layer.m_iIDRPeriod == config.m_iGOPSize;
  // A full group of 16 at the full output rate has step 2 and needs 16 / 2 + 1 = 9 references. A
  // group of 32 needs 17, or 9 if the output rate is halved, which makes the step 4.
  return lastPosition / referenceStep + (endsInIdr ? 0 : 1);
}

// Beside them, the decoder's buffer keeps a picture of the highest level for output until the reference before it
// has been output. The key pictures free all else, so a group that passes needs no marking of its own.
ResultCode checkReferences(const EncoderConfig& config, const LayerConfig& layer) {
  constexpr int kLargestPlainGopStages = 4;
  if (config.m_iNumLayers == 1 && layer.mayHaveRefinement() && config.m_iBaseLayerMode != 0 &&
      layer.m_iGopStages > kLargestPlainGopStages) {
    return refuse("A single refined layer with a GOPSize above 16 needs BaseLayerMode 0");
  }
  const int references = countReferencesAtOnce(config, layer);
  // The comparison is strict because one frame must remain for the picture that waits for output.
  if (references < kMaxDpbFrames) return ResultCode::Ok;
  std::array<char, 256> message;
  std::snprintf(message.data(), message.size(),
                "Layer %d would hold %d reference frames and a picture for output at once, more than the %d frames "
                "of an H.264 decoder: a GOPSize above 16 needs a lower FrameRateOut",
                layer.m_iLayerIndex, references, kMaxDpbFrames);
  return refuse(message.data());
}

ResultCode checkQualityLevel(const LayerConfig& layer, const LayerConfig& below) {
  // The header of a quality slice cannot say that it has no base.
  const bool alwaysPredicts =
      layer.m_iBaseLayerId == below.m_iLayerIndex && layer.m_eInterLayerPred != InterLayerPred::Off &&
      layer.m_eSipAnalysisMode != SipAnalysisMode::ForbidPrediction && layer.m_cEncSIPFile.empty();
  return enforce({
      {!alwaysPredicts,
       "A quality refinement layer needs inter-layer prediction from the layer below in every picture"},
      {layer.m_iQualityLevel > kMaxQualityLevel, "CgsSnrRefinement allows at most 4 layers of one size and frame rate"},
      {layer.m_cFormat != below.m_cFormat, "A quality refinement layer must have the bit depths of the layer below"},
      {layer.m_ePaff != below.m_ePaff || layer.m_iIDRPeriod != below.m_iIDRPeriod,
       "A quality refinement layer must have the Paff and IDRPeriod of the layer below"},
  });
}

// With CgsSnrRefinement, a layer of the size and output rate of the one below is a quality level of that one.
ResultCode assignIdentifiers(const EncoderConfig& config, LayerConfig& layer) {
  // Without quality levels, every layer is a dependency layer of its own.
  layer.m_iDependencyId = layer.m_iLayerIndex;
  if (!config.m_bCgsSnrRefinement || layer.m_iLayerIndex == 0) return ResultCode::Ok;

  const LayerConfig& below = config.getLayer(layer.m_iLayerIndex - 1);
  // A layer without a base layer takes the base identifiers from the layer directly below it.
  const LayerConfig& base = layer.hasBaseLayer() ? config.getLayer(layer.m_iBaseLayerId) : below;
  // Bit depths are left out here on purpose of the message: a layer that differs in them alone
  // still counts as a refinement, and checkQualityLevel then refuses it.
  const bool refines = layer.m_dFrameRateOut == below.m_dFrameRateOut &&
                       layer.m_cFormat.width == below.m_cFormat.width &&
                       layer.m_cFormat.height == below.m_cFormat.height;
  // If layer 1 is larger than layer 0 and layer 2 matches layer 1, the dependency ids are 0, 1, 1
  // and the quality levels 0, 0, 1. The identifiers below must be final by now, so layers are
  // taken in rising order.
  layer.m_iDependencyId = below.m_iDependencyId + (refines ? 0 : 1);
  layer.m_iQualityLevel = refines ? below.m_iQualityLevel + 1 : 0;
  layer.m_iBaseDependencyId = base.m_iDependencyId;
  layer.m_iBaseQualityLevel = base.m_iQualityLevel;
  // The quality level has to be assigned first, since the check tests it against its maximum.
  return refines ? checkQualityLevel(layer, below) : ResultCode::Ok;
}

void applyOverrides(const RefinementOverrides& overrides, LayerConfig& layer) {
  const auto isWeight = [](int weight) { return !outside(weight, 0, kMaxZeroWeight); };
  const auto& weights = overrides.zeroWeights;
  // One weight in range is enough for both to be passed on. Overrides that are absent leave the
  // layer's own settings as they are.
  if (weights && (isWeight(weights->block) || isWeight(weights->coefficient))) {
    layer.setZeroWeights(weights->block, weights->coefficient);
  }
  if (overrides.enhRef) layer.setEnhRefME(*overrides.enhRef);
  if (overrides.fgsEncStructure) layer.m_iFgsEncStructure = *overrides.fgsEncStructure;
}

int countRefinementCycles(const LayerConfig& layer) {
  constexpr int kCoefficients = 16;
  // A grouping size of 3 needs 6 cycles for 16 coefficients, the last one being partly filled.
  if (layer.m_iFGSVectorMode == 0) return divideRoundingUp(kCoefficients, layer.m_iFGSGroupingSize);
  int covered = 0;
  int cycles = 0;
  while (covered < kCoefficients) {
    const int length = layer.m_aiFGSVector[cycles++];
    // A length of 0 would never cover the rest, so the worst case is returned, which is more than
    // the fragments allow. Lengths 4, 4 and 8 reach 16 in 3 cycles.
    if (length == 0) return kCoefficients;
    covered += length;
  }
  return cycles;
}

ResultCode checkRefinement(const EncoderConfig& config, const LayerConfig& layer) {
  constexpr int kMaxFragments = 4;  // fgs_frag_order has two bits
  // Everything below concerns refinement, so a layer that cannot have it may keep any combination
  // of these settings.
  if (!layer.mayHaveRefinement()) return ResultCode::Ok;
  // Only a stream of one layer has a scalable SPS for layer 0.
  const bool hasPlainSps = layer.m_iLayerIndex == 0 && config.m_iNumLayers > 1;
  const bool hasOwnScan = layer.m_iFGSVectorMode != 0 || layer.m_iFGSGroupingSize != 1;
  return enforce({
      {config.m_bCgsSnrRefinement, "MGS and FGS together are not supported"},
      {hasPlainSps && hasOwnScan, "FGSVectorMode and FGSGroupingSize cannot be set in layer 0 below other layers"},
      {config.m_bCycleAlignedFragments && countRefinementCycles(layer) > kMaxFragments,
       "Cycle aligned fragments need an FGS scan of at most 4 cycles"},
      {layer.m_bInterLayerRateGiven && layer.m_cSliceGroups.m_iNumSlicGrpMns1 > 0,
       "A rate for inter-layer prediction needs pictures of one slice"},
  });
}

ResultCode checkLayer(EncoderConfig& config, int index) {
  LayerConfig& layer = config.getLayer(index);
  // The index stored in the layer shows whether the layer was read; it must match its position.
  if (layer.m_iLayerIndex != index) return refuse("Number of layers exceeds the layer config files that were read");
  // The base id is tested before it is used as an index, and prediction may come only from a lower
  // layer, which has been checked already.
  const bool predicts = layer.m_iBaseLayerId >= 0 && layer.m_iBaseLayerId < index;
  TRY(layer.check(predicts ? &config.getLayer(layer.m_iBaseLayerId).m_cFormat : nullptr));
  // Has to run before checkReferences, which reads the stages and the shift that are stored here.
  TRY(checkFrameRates(config, layer));
  TRY(checkRefinement(config, layer));
  if (layer.hasBaseLayer()) {
    LayerConfig& base = config.getLayer(layer.m_iBaseLayerId);
    TRY(layer.checkAgainstBase(base));
    // Checking a layer changes its base here, so the settings of a layer are not final until all
    // layers above it have been checked.
    base.m_bConstrainedIntraPred = true;
    // A refined layer offers one quality to all layers above it: the one that the next layer asks for.
    if (base.mayHaveRefinement()) layer.m_iBaseQuality = config.getLayer(layer.m_iBaseLayerId + 1).m_iBaseQuality;
  }
  TRY(checkIdrPeriod(config, layer));
  TRY(checkReferences(config, layer));
  TRY(assignIdentifiers(config, layer));
  if (config.m_bLARDO) layer.m_bConstrainedIntraPred = true;
  applyOverrides(config.m_cRefinementOverrides, layer);
  return ResultCode::Ok;
}

}  // namespace

ResultCode LoopFilterParams::check() const {
  // 69 is exempt from the wide range only: no decoder takes an offset beyond 6.
  const auto isWild = [](int offset) { return outside(offset, -26, 26) && offset != 69; };
  // The wide rules stand first and decide the message alone: an offset of 30 is told the range
  // -26..26, while 10 is told -6..6.
  return enforce({
      {outside(m_iLoopFilterDisable, 0, 4), "Loop Filter Idc exceeds supported range 0..4"},
      {isWild(m_iLoopFilterAlphaC0Offset), "Loop Filter Alpha Offset exceeds supported range -26..26"},
      {isWild(m_iLoopFilterBetaOffset), "Loop Filter Beta Offset exceeds supported range -26..26"},
      {outside(m_iLoopFilterAlphaC0Offset, -6, 6), "Loop Filter Alpha Offset exceeds supported range -6..6"},
      {outside(m_iLoopFilterBetaOffset, -6, 6), "Loop Filter Beta Offset exceeds supported range -6..6"},
  });
}

ResultCode MotionSearchParams::check() const {
  constexpr int kMaxRange = 1 << 14;
  const bool readsLumaOnly = m_eSearchMode == SearchMode::Log || m_eSearchMode == SearchMode::Fast;
  // The enum tests compare positions, so they hold as long as the enumerators keep their order
  // between the two ends.
  return enforce({
      {outside(m_eSearchMode, SearchMode::Full, SearchMode::Zonal),
       "No Such Search Mode 0==Block,1==Spiral,2==Log,3==Fast, 4==NewFast"},
      {outside(m_eSearchFuncFullPel, SearchFunc::Sad, SearchFunc::YuvSad),
       "No Such Search Func (Full Pel) 0==SAD,1==SSE,2==Hadamard,3==YUV-SAD"},
      {m_eSearchFuncFullPel == SearchFunc::YuvSad && readsLumaOnly,
       "Log and Fast search not possible in comb. with distortion measure 3"},
      {outside(m_eSearchFuncSubPel, SearchFunc::Sad, SearchFunc::Hadamard),
       "No Such Search Func (Sub Pel) 0==SAD,1==SSE,2==Hadamard"},
      {outside(m_iSearchRange, 0, kMaxRange), "SearchRange not supported"},
      {outside(m_iIterSearchRange, 0, kMaxRange), "IterSearchRange not supported"},
      {m_iBiPredIter < 0, "BiPredIter must not be negative"},
  });
}

ResultCode AvcConfig::check() const {
  constexpr int kMaxRefFrames = 16;
  // A DPBSize of 0 breaks the NumRefFrames rule as well, but its own rule stands first and gives
  // the message. The string is parsed here only to see that it can be; AvcSequence parses it again
  // and relies on this result.
  return enforce({
      {outside(m_iSymbolMode, 0, 1), "Symbol mode not supported"},
      {outside(m_iFRExt, 0, 2), "FRExt mode not supported"},
      {m_iDPBSize <= 0, "DPBSize must be greater than 0"},
      {outside(m_iNumRefFrames, 1, m_iDPBSize),
       "NumRefFrames must be greater than 0 and must not be greater than DPB size"},
      {m_iNumRefFrames > kMaxRefFrames, "NumRefFrames must not be greater than 16"},
      {outside(m_iLog2MaxFrameNum, 4, 16), "Log2MaxFrameNum must be in the range of [4..16]"},
      {outside(m_iLog2MaxPocLsb, 4, 15), "Log2MaxPocLsb must be in the range of [4..15]"},
      {!SequenceFormat::parse(m_cSequenceFormatString), "Unvalid SequenceFormatString"},
      {outside(m_iMaxRefIdxActiveBL0, 1, kMaxListSize), "Unvalid value for MaxRefIdxActiveBL0"},
      {outside(m_iMaxRefIdxActiveBL1, 1, kMaxListSize), "Unvalid value for MaxRefIdxActiveBL1"},
      {outside(m_iMaxRefIdxActiveP, 1, kMaxListSize), "Unvalid value for MaxRefIdxActiveP"},
      {isUnusableQp(m_dBasisQP) || std::ranges::any_of(m_adDeltaLayerQuant, isUnusableQp), kQpNotFinite},
  });
}

ResultCode EncoderConfig::check() {
  // A fault in either record fails the check as a whole, after the record's own message.
  if (m_cLoopFilterParams.check() != ResultCode::Ok || m_cMotionSearchParams.check() != ResultCode::Ok) {
    return ResultCode::Failure;
  }
  if (outside(m_iWeightedBiprediction, 0, 2)) return refuse("WeightedBiprediction must be 0, 1 or 2");
  // The single-layer mode looks at layer 0 alone and derives none of the scalable values, such as
  // stages and identifiers.
  if (m_bAVCMode) return checkAvcMode(*this);

  TRY(checkScalableSequence(*this));
  // The layers must be taken from the lowest up, as each one reads the rates, identifiers and
  // qualities of those below it.
  for (int index = 0; index < m_iNumLayers; index++) TRY(checkLayer(*this, index));
  // The loss model knows nothing of refinement slices.
  if (std::ranges::any_of(getLayers(), [](const LayerConfig& layer) { return layer.m_dNumFGSLayers >= 1; })) {
    m_bLARDO = false;
  }
  return ResultCode::Ok;
}

ResultCode EncoderConfig::buildToneMaps() {
  // The number of layers has to be checked before this, since first() must not ask for more layers
  // than the array holds.
  for (LayerConfig& layer : std::span(m_acLayerConfig).first(m_bAVCMode ? 1 : m_iNumLayers)) {
    if (layer.hasBaseLayer()) TRY(layer.buildToneMaps(getLayer(layer.m_iBaseLayerId)));
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
