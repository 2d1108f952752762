/*
 * Builds the sequence and picture parameter sets of all layers from the configuration and writes
 * them as NAL units. For each layer, fillSps sets up the SPS and ends by choosing its level;
 * addSets then numbers it, derives the PPSs from it and settles the profile where it is not
 * Scalable. The finished sets are shared as constant objects. The check goes through the same
 * construction with a temporary object, so it refuses what construction would refuse, and writes
 * no units.
 */
#include "encoder/headers/encoder_parameter_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

#include "common/base/report.h"
#include "encoder/bitstream/nal_unit_writer.h"
#include "encoder/config/inherited_partitions.h"
#include "encoder/config/missed_level_limits.h"
#include "encoder/headers/avc_profile.h"
#include "encoder/headers/encoder_sei.h"

namespace quarvel {
namespace {

constexpr int kLog2MaxFrameNum = 9;
constexpr int kMinLog2MaxPocLsb = 6;
constexpr int kLog2GopsPerPocCycle = 4;

// A group never holds more references than it has frames, and the configuration check has made sure that a larger
// one holds fewer than 16.
int getNumRefFrames(int gopStages) { return std::min(1 << std::max(1, gopStages), kMaxDpbFrames); }
int getNumRefFrames(const LayerConfig& layer) { return getNumRefFrames(layer.m_iGopStages); }

int getFramesPerSecond(double frameRate) {
  constexpr double kBeyondEveryLevel = 1e9;
  // Rounds up, so 29.97 counts as 30 against the level limits. The cap comes before the cast,
  // since a double beyond the range of int must not be converted.
  return static_cast<int>(std::min(std::ceil(frameRate), kBeyondEveryLevel));
}

// GOPSize goes no lower than every layer's FrameRateOut allows, and FrameRateOut no lower than a GOPSize of 64 does:
// each halving of the rate takes one more stage of the group.
std::vector<LevelKey> getLevelKeys(const EncoderConfig& config, const LayerConfig& layer, const LevelDemand& demand) {
  // Stage counts here are those of a group at FrameRate; taking off the shift gives the stages of
  // this layer's own group.
  const int shift = layer.m_iFrameRateShift;
  int fewestStages = 0;  // of a group at FrameRate
  // GOPSize is shared by the layers, so the one that needs the most stages sets how far it can
  // shrink.
  for (const LayerConfig& other : config.getLayers()) {
    fewestStages = std::max(fewestStages, other.m_iOutputRateStages + other.m_iFrameRateShift);
  }
  LevelDemand smallerGroups = demand;
  // A smaller group changes only the number of reference frames; size and rate stay as demanded.
  smallerGroups.dpbFrames = getNumRefFrames(fewestStages - shift);
  LevelKey frameRate;
  // Tries each further halving of the output rate, up to the largest group. An input rate of 60
  // gives 15 at outputStages 2.
  for (int outputStages = layer.m_iOutputRateStages + 1; outputStages + shift <= kMaxGopStages; ++outputStages) {
    // A low rate can need a larger group than is configured. With a log2 size of 1, no shift and
    // outputStages 2, the group grows to 2 stages, and the key then names a GOPSize of at least 4.
    const int groupStages = std::max(config.m_iLog2GopSize, outputStages + shift);
    LevelDemand slower = demand;
    slower.framesPerSecond = getFramesPerSecond(layer.m_dFrameRateIn / (1 << outputStages));
    slower.dpbFrames = getNumRefFrames(groupStages - shift);
    frameRate.push_back({groupStages == config.m_iLog2GopSize
                             ? "FrameRateOut"
                             : "FrameRateOut (with a GOPSize of at least " + std::to_string(1 << groupStages) + ")",
                         slower});
  }
  const VideoFormat* base = layer.hasBaseLayer() ? &config.getLayer(layer.m_iBaseLayerId).m_cFormat : nullptr;
  // The rates are alternatives within one key, while GOPSize and each of the size keys stand on
  // their own.
  std::vector<LevelKey> keys = {{{"GOPSize", smallerGroups}}, frameRate};
  std::ranges::move(getSizeKeys(demand, base, layer.isInterlaced()), std::back_inserter(keys));
  return keys;
}

// The demand is read mostly from the SPS, so its size, reference count and interlace flag must be
// final before this is called. Where no level fits, the report names the settings whose change
// could help, and level_idc stays unset by this function.
ResultCode setLevel(SeqParameterSet& sps, const EncoderConfig& config, const LayerConfig& layer) {
  const LevelDemand demand{
      .widthInMbs = sps.pic_width_in_mbs,
      .heightInMbs = sps.frame_height_in_mbs,
      .framesPerSecond = getFramesPerSecond(layer.m_dFrameRateOut),
      .verticalMvRange = config.m_cMotionSearchParams.getVerticalMvRange(),
      .dpbFrames = sps.num_ref_frames,
      .interlaced = !sps.frame_mbs_only_flag,
  };
  if (const std::optional<int> level = selectLevel(demand)) {
    sps.level_idc = *level;
    return ResultCode::Ok;
  }
  const std::string refusal = "layer " + std::to_string(layer.m_iLayerIndex) + ": no " +
                              (sps.frame_mbs_only_flag ? "level" : "level that allows interlace (2.1 to 4.1)") +
                              " allows its ";
  return reportFailure(ResultCode::Failure, "%s",
                       describeMissedLimits(refusal, demand, getLevelKeys(config, layer, demand)).c_str());
}

// MBAFF works on pairs of macroblock rows, so a picture of, say, 9 rows cannot use it.
bool ignoresMbAff(const LayerConfig& layer) { return layer.m_bMbAff && layer.m_cFormat.heightInMbs() % 2 != 0; }

void setInterlace(SeqParameterSet& sps, const LayerConfig& layer) {
  sps.frame_mbs_only_flag = !layer.isInterlaced();
  sps.mb_adaptive_frame_field_flag = layer.m_bMbAff;
  // This must follow the plain assignments, which it overrides: the layer is then signalled as
  // progressive.
  if (ignoresMbAff(layer)) {
    sps.mb_adaptive_frame_field_flag = false;
    sps.frame_mbs_only_flag = true;  // an interlaced sequence cannot signal an odd height
  }
}

void setResizeParameters(SeqParameterSet& sps, const LayerConfig& layer) {
  const EssConfig& ess = layer.m_cEss;
  sps.extended_spatial_scalability = static_cast<EssMode>(ess.m_iExtendedSpatialScalability);
  // The configured phase starts at -1, which is stored as 0.
  sps.chroma_phase_x_plus1 = ess.m_iChromaPhaseX + 1;
  sps.chroma_phase_y_plus1 = ess.m_iChromaPhaseY + 1;
  // The offsets belong to the per-sequence mode; in the other modes they keep their defaults.
  if (sps.extended_spatial_scalability != EssMode::PerSequence) return;
  // Offsets count in steps of two luma samples. A layer 704 wide with a 640 wide window at 32 gets
  // left 16 and right (704 - 640 - 32) / 2 = 16. An odd distance loses its last sample to the
  // division.
  sps.scaledBaseOffsets = {.left = ess.m_iPosX / 2,
                           .top = ess.m_iPosY / 2,
                           .right = (layer.m_cFormat.width - ess.m_iOutWidth - ess.m_iPosX) / 2,
                           .bottom = (layer.m_cFormat.height - ess.m_iOutHeight - ess.m_iPosY) / 2};
}

void setRewriteFlags(SeqParameterSet& sps, const LayerConfig& layer) {
  // Layer 0 has nothing below it to be rewritten with, so both flags keep their defaults.
  if (layer.m_iLayerIndex == 0) return;
  // Only what the set can carry, since slice headers are written by these flags.
  sps.avc_rewrite_flag = layer.m_bAvcRewrite && sps.extended_spatial_scalability == EssMode::None;
  // The adaptive flag counts only on top of the plain one, so it also falls away when resizing has
  // cleared that.
  sps.avc_adaptive_rewrite_flag = layer.m_bAvcAdaptiveRewrite && sps.avc_rewrite_flag;
}

void setRefinement(SeqParameterSet& sps, const EncoderConfig& config, const LayerConfig& layer) {
  // The set of layer 0 cannot say that it is refined, which matters to a layer of the same size above it.
  const bool overRefinedAvcLayer =
      layer.m_iBaseLayerId == 0 && config.getLayer(0).hasRefinement() && layer.m_cEss.m_iSpatialScalabilityType == 0;
  sps.fgs_info_present = layer.hasRefinement() || overRefinedAvcLayer;
  sps.fgs_cycle_aligned_fragment = config.m_bCycleAlignedFragments;

  // The vector mode comes from the layer that is refined. Layer 0 supplies it only if this layer
  // has no refinement itself; otherwise this layer's own settings win.
  const LayerConfig& refined = overRefinedAvcLayer && !layer.hasRefinement() ? config.getLayer(0) : layer;
  FgsVectorMode mode{.fgs_coding_mode = refined.m_iFGSVectorMode != 0};
  // Either a vector or a grouping size describes the mode. The vector is normalized after it is
  // copied, and the size is capped at the largest allowed.
  if (mode.fgs_coding_mode) {
    mode.vector = refined.m_aiFGSVector;
    mode.normalize();
  } else {
    mode.groupingSize = std::min(refined.m_iFGSGroupingSize, FgsVectorMode::kMaxGroupingSize);
  }
  sps.vectorModes = {mode};
}

void setReducedComplexityTools(SeqParameterSet& sps, const EncoderConfig& config, const LayerConfig& layer) {
  constexpr int kInEnhancementLayers = 1;
  constexpr int kInAllLayers = 2;
  // A setting of 1 turns a tool on above layer 0 only, 2 turns it on everywhere, and 0 leaves it
  // off.
  const int threshold = layer.m_iLayerIndex == 0 ? kInAllLayers : kInEnhancementLayers;
  const auto isOn = [threshold](int setting) { return setting >= threshold; };
  sps.four_tap_motion_compensation_y = isOn(config.m_i4TapMotionCompensationY);
  sps.rdco_block_sizes = isOn(config.m_iRCDOBlockSizes);
  sps.rdco_motion_compensation_y = isOn(config.m_iRCDOMotionCompensationY);
  sps.rdco_motion_compensation_c = isOn(config.m_iRCDOMotionCompensationC);
  sps.rdco_deblocking = isOn(config.m_iRCDODeblocking);
}

// The order of the calls at the end matters. setRewriteFlags reads the resize mode that
// setResizeParameters stores, and setLevel needs the interlace flag after setInterlace has dealt
// with odd heights.
ResultCode fillSps(SeqParameterSet& sps, const EncoderConfig& config, const LayerConfig& layer) {
  const bool avcLayer = layer.m_iLayerIndex == 0;
  sps.profile_idc = avcLayer ? Profile::High : Profile::Scalable;  // the AVC layer's is settled with its PPS
  sps.bit_depth_luma = layer.m_cFormat.bitDepthLuma;
  sps.bit_depth_chroma = layer.m_cFormat.bitDepthChroma;
  // FRExt is graded: above 0 the PPS allows the 8x8 transform, and above 1 the SPS brings scaling
  // matrices as well.
  sps.seq_scaling_matrix_present_flag = layer.m_iFRExt > 1;
  sps.log2_max_frame_num = kLog2MaxFrameNum;
  // The order count must span several groups. A log2 GOPSize of 4 gives 8 bits; a log2 of 1 would
  // give 5 and is raised to 6.
  sps.log2_max_pic_order_cnt_lsb = std::max(kMinLog2MaxPocLsb, config.m_iLog2GopSize + kLog2GopsPerPocCycle);
  sps.num_ref_frames = getNumRefFrames(layer);
  sps.gaps_in_frame_num_value_allowed_flag = true;
  sps.pic_width_in_mbs = layer.m_cFormat.widthInMbs();
  sps.frame_height_in_mbs = layer.m_cFormat.heightInMbs();
  sps.direct_8x8_inference_flag = true;
  sps.toneMaps = layer.getToneMaps();
  setInterlace(sps, layer);
  // Layer 0 is left out here; its parameters are set in buildParameterSets if it gets a second,
  // scalable set.
  if (!avcLayer) setResizeParameters(sps, layer);
  setRewriteFlags(sps, layer);
  setRefinement(sps, config, layer);
  setReducedComplexityTools(sps, config, layer);
  return setLevel(sps, config, layer);
}

// The configuration has an id for each macroblock. Where a map unit is a pair, the top macroblock's counts.
std::vector<uint8_t> getSliceGroupIds(const std::vector<int>& idsByMb, const SeqParameterSet& sps) {
  std::vector<uint8_t> ids;
  const size_t width = sps.getWidthInMbs();
  // Without frame_mbs_only_flag every second row is passed over: at a width of 11 the rows taken
  // start at 0, 22, 44 and so on.
  const size_t rowStep = sps.frame_mbs_only_flag ? width : 2 * width;
  // Only whole rows are read. An empty list gives no ids, and an incomplete last row is left out.
  for (size_t row = 0; row + width <= idsByMb.size(); row += rowStep) {
    for (size_t column = 0; column < width; ++column) ids.push_back(static_cast<uint8_t>(idsByMb[row + column]));
  }
  return ids;
}

SliceGroupParameters makeSliceGroups(const SliceGroupConfig& config, const SeqParameterSet& sps) {
  const auto toTable = [](const std::vector<int>& values) {
    std::array<int, kMaxSliceGroups> table{};
    // Shorter lists are filled up with zeros, and values beyond the table are ignored.
    std::copy_n(values.begin(), std::min(values.size(), table.size()), table.begin());
    return table;
  };
  // With a single group the other settings are not looked at.
  if (config.m_iNumSlicGrpMns1 == 0) return {};
  return {.num_slice_groups_minus1 = config.m_iNumSlicGrpMns1,
          .slice_group_map_type = static_cast<SliceGroupMapType>(config.m_iSlcGrpMapType),
          .run_length_minus1 = toTable(config.m_aiRunLengthMinus1),
          .top_left = toTable(config.m_aiTopLeft),
          .bottom_right = toTable(config.m_aiBottomRight),
          .slice_group_change_direction_flag = config.m_bSlcGrpChgDrFlag,
          .slice_group_change_rate_minus1 = config.m_iSlcGrpChgRtMus1,
          .slice_group_id = getSliceGroupIds(config.m_aiSliceGroupId, sps)};
}

// Groups of more than one picture may have B slices.
AvcTools getAvcTools(const SeqParameterSet& sps, const PicParameterSet& pps, const LayerConfig& layer) {
  return AvcTools::of(sps, pps, layer.m_iGopStages > 0);
}

// The SPS must already have its id, width and interlace flag, which are used here. Constrained
// intra prediction is on whatever the layer asks for; addSets makes the variant without it. The
// initial QP is clipped and then cut to a whole number, so 28.7 becomes 28.
PicParameterSet makeConstrainedPps(const EncoderConfig& config, const LayerConfig& layer, const SeqParameterSet& sps) {
  return {.seq_parameter_set_id = sps.seq_parameter_set_id,
          .entropy_coding_mode_flag = layer.m_bCabac,
          .pic_order_present_flag = true,
          .sliceGroups = makeSliceGroups(layer.m_cSliceGroups, sps),
          .num_ref_idx_active = {config.m_iNumberReferenceFrames, config.m_iNumberReferenceFrames},
          .weighted_pred_flag = config.m_bWeightedPrediction,
          .weighted_bipred_idc = config.m_iWeightedBiprediction,
          .pic_init_qp = static_cast<int>(clip3<double>(0, kMaxQp, layer.m_dQP)),
          .deblocking_filter_parameters_present_flag = !config.m_cLoopFilterParams.isDefault(),
          .constrained_intra_pred_flag = true,
          .redundant_pic_cnt_present_flag = layer.m_bUseRedundantSlc,
          .transform_8x8_mode_flag = layer.m_iFRExt > 0};
}

}  // namespace

ResultCode EncoderParameterSets::check(const EncoderConfig& config) {
  EncoderParameterSets sets;
  // Every failure to build the sets comes back as InvalidValue, whatever its own code was.
  if (sets.buildParameterSets(config) != ResultCode::Ok) return ResultCode::InvalidValue;
  // The partition check needs the levels, which exist only once the sets are built.
  TRY(checkInheritedPartitions(config, sets.getLevelIdcs(config)));
  for (const LayerConfig& layer : config.getLayers()) {
    // From here on there are only messages; none of them makes the check fail.
    if (ignoresMbAff(layer)) std::printf(" MBAFF ignored ");
    if (layer.m_iLayerIndex > 0 && layer.m_bAvcAdaptiveRewrite && !layer.m_bAvcRewrite) {
      std::printf("WARNING: Setting AVCAdaptiveRewriteFlag when AVCRewriteFlag is false.\n");
    }
  }
  const LayerParameterSets& lowest = sets.getLayer(0);
  // Either PPS would do, since the two differ only in their id and in constrained intra
  // prediction, which the profile does not depend on.
  if (!claimProfile(getAvcTools(*lowest.sps, *lowest.keyPps, config.getLayer(0))).truthful) {
    std::printf(
        "WARNING: no H.264 profile allows slice groups or redundant slices in layer 0 together with CABAC, "
        "the 8x8 transform, scaling matrices or more than 8 bits; its SPS says High.\n");
  }
  return ResultCode::Ok;
}

std::vector<int> EncoderParameterSets::getLevelIdcs(const EncoderConfig& config) const {
  std::vector<int> levels;
  // Relies on the sets being stored in layer order, so that a layer's index finds its SPS.
  for (const LayerConfig& layer : config.getLayers()) levels.push_back(m_acSets[layer.m_iLayerIndex].sps->level_idc);
  return levels;
}

ResultCode EncoderParameterSets::buildParameterSets(const EncoderConfig& config) {
  for (const LayerConfig& layer : config.getLayers()) {
    SeqParameterSet sps;
    TRY(fillSps(sps, config, layer));
    addSets(config, layer, std::move(sps));
  }

  const LayerConfig& lowest = config.getLayer(0);
  // A lone refined layer gets two sets: the one that plain decoders read, and a Scalable one that
  // can say it is refined.
  m_bHasRefinementSets = config.m_iNumLayers == 1 && lowest.hasRefinement();
  if (m_bHasRefinementSets) {
    // The copy keeps the level chosen before, as size, rate and reference count are the same. Its
    // id is replaced in addSets.
    SeqParameterSet sps = *m_acSets.front().sps;
    sps.profile_idc = Profile::Scalable;
    sps.constrained_set_flag = {false, true, false, false};
    // fillSps passed over this for layer 0, and a Scalable set carries these parameters.
    setResizeParameters(sps, lowest);
    addSets(config, lowest, std::move(sps));
  }
  return ResultCode::Ok;
}

void EncoderParameterSets::addSets(const EncoderConfig& config, const LayerConfig& layer, SeqParameterSet sps) {
  // The SPS id is the place that the set is about to take in m_acSets, so it must be read before
  // the set is appended.
  sps.seq_parameter_set_id = static_cast<int>(m_acSets.size());
  PicParameterSet pps = makeConstrainedPps(config, layer, sps);
  // keyPps has the higher id where a layer has two. If layer 0 uses 0 and 1, the next layer starts
  // at 2.
  pps.pic_parameter_set_id = m_acSets.empty() ? 0 : m_acSets.back().keyPps->pic_parameter_set_id + 1;
  // Has to wait for the PPS, because CABAC, weighted prediction and the 8x8 transform are
  // signalled there. Scalable sets keep the profile and flags they came with.
  if (sps.profile_idc != Profile::Scalable) setProfile(sps, claimProfile(getAvcTools(sps, pps, layer)));

  LayerParameterSets& sets = m_acSets.emplace_back();
  sets.sps = std::make_shared<const SeqParameterSet>(std::move(sps));
  // Both kinds of picture share one PPS at first. It is copied, not moved, since pps may be
  // changed below for the key pictures.
  sets.keyPps = sets.nonKeyPps = std::make_shared<const PicParameterSet>(pps);
  // Without constrained intra prediction in the configuration, key pictures get a PPS of their own
  // that lifts the constraint, under the next id; the others keep the constrained one.
  if (!layer.m_bConstrainedIntraPred) {
    ++pps.pic_parameter_set_id;
    pps.constrained_intra_pred_flag = false;
    sets.keyPps = std::make_shared<const PicParameterSet>(std::move(pps));
  }
}

ResultCode EncoderParameterSets::write(const EncoderConfig& config, EncoderOutput& output) {
  for (const SEIMessage& message : makeRegionOfInterestSeis(config)) TRY(writeSeiUnit(message, output));

  NalUnitWriter writer;
  // All SPSs go out before the first PPS, so each PPS finds the SPS that it refers to already
  // sent.
  for (const LayerParameterSets& sets : m_acSets) {
    TRY(writer.writeSps(*sets.sps));
    TRY(emit(writer.closeNalUnit(), sets.sps->seq_parameter_set_id, output));
  }
  const auto writePps = [&](const PicParameterSet& pps) {
    TRY(writer.writePps(pps));
    return emit(writer.closeNalUnit(), pps.seq_parameter_set_id, output);
  };
  for (const LayerParameterSets& sets : m_acSets) {
    TRY(writePps(*sets.nonKeyPps));
    // Compares pointers: a shared PPS is written once.
    if (sets.keyPps != sets.nonKeyPps) TRY(writePps(*sets.keyPps));
  }
  return ResultCode::Ok;
}

ResultCode EncoderParameterSets::emit(const ByteBuffer& unit, int spsId, EncoderOutput& output) {
  // An SPS id equals its layer's index, so it selects the layer's counter. With the extra
  // refinement set, ids 0 and 1 both belong to layer 0, and everything is added there.
  m_aiWrittenBits[m_bHasRefinementSets ? 0 : spsId] += getBitsWithStartCode(unit);
  return output.writeNalUnit(unit);
}

}  // namespace quarvel
