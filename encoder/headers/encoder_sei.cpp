/*
 * Builds the SEI messages of a scalable stream from the configuration and writes a given message
 * as a NAL unit of its own. For the scalability information, each layer is spread into entries by
 * temporal level and quality, and each entry is then described and linked to the entries it
 * depends on. The links are found in a map that fills as the entries are made, so an entry can
 * only refer to one listed before it. Bit rates and frame rates come from the caller's lookup,
 * which is asked once for each entry.
 */
#include "encoder/headers/encoder_sei.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>

#include "encoder/bitstream/nal_unit_writer.h"

namespace quarvel {
namespace {

constexpr int kFrameRateScale = 256;  // avg_frm_rate counts the frames of this many seconds

// The id of each entry made so far, by dependency, temporal and quality level.
using LayerIds = std::map<std::tuple<int, int, int>, int>;

int countRefinementLevels(const LayerConfig& layer) { return static_cast<int>(layer.m_dNumFGSLayers); }

// The order of the loops fixes the ids. A layer with 3 GOP stages, 1 output rate stage and 1
// refinement level gives temporal levels 0 to 2 with qualities 0 and 1, so six entries in a row.
std::vector<ScalableLayer> listScalableLayers(const EncoderConfig& config) {
  std::vector<ScalableLayer> entries;
  for (const LayerConfig& layer : config.getLayers()) {
    // With m_bCgsSnrRefinement the quality levels are layers of their own, so each layer then
    // gives only quality 0.
    const int topQuality = config.m_bCgsSnrRefinement ? 0 : countRefinementLevels(layer);
    for (int level = 0; level <= layer.m_iGopStages - layer.m_iOutputRateStages; ++level) {
      for (int quality = 0; quality <= topQuality; ++quality) {
        entries.push_back({static_cast<int>(entries.size()), layer.m_iLayerIndex, level, quality});
      }
    }
  }
  return entries;
}

// Rounds halves up and limits the result to 0..65535. The limit is applied while the value is
// still a double, because converting one that int cannot hold is undefined.
int roundTo16Bits(double value) { return value > 0 ? static_cast<int>(std::min<double>(value + 0.5, UINT16_MAX)) : 0; }

ScalableLayerInfo::SliceDivision makeSliceDivision(const IroiDivision& iroi) {
  using Type = ScalableLayerInfo::DivisionType;
  ScalableLayerInfo::SliceDivision division{.iroi_slice_division_type = static_cast<Type>(iroi.m_iType)};
  // A grid is described by the size of its first slice alone, so the list must hold at least one.
  if (division.iroi_slice_division_type == Type::Grid) {
    division.grid_slice_width_in_mbs_minus1 = iroi.m_acSlices.front().width - 1;
    division.grid_slice_height_in_mbs_minus1 = iroi.m_acSlices.front().height - 1;
    return division;
  }
  for (const IroiSlice& slice : iroi.m_acSlices) {
    division.rectangles.push_back({slice.firstMb, slice.width - 1, slice.height - 1});
  }
  return division;
}

// An entry depends on the quality level below it (or else on its base layer), and on the temporal level below it.
void setDependencies(ScalableLayerInfo& info, const EncoderConfig& config, const LayerConfig& layer,
                     const LayerIds& ids) {
  // Records the distance back to an entry, so entry 5 that depends on entry 3 stores 2. A level
  // with no entry is skipped, which lets the calls below ask for level -1 at the bottom without a
  // check.
  const auto dependOn = [&](int dependency, int temporalLevel, int quality) {
    const auto found = ids.find({dependency, temporalLevel, quality});
    if (found == ids.end()) return;
    info.dependencies.directly_dependent_layer_id_delta.push_back(info.layer_id - found->second);
  };
  info.dependencies.present = true;
  dependOn(info.dependency_level, info.temporal_level, info.quality_level - 1);
  dependOn(info.dependency_level, info.temporal_level - 1, info.quality_level);
  // Higher quality levels reach the base layer through quality 0, so only that one names it.
  if (info.quality_level > 0 || !layer.hasBaseLayer()) return;

  if (config.m_bCgsSnrRefinement) {
    dependOn(layer.m_iBaseDependencyId, info.temporal_level, layer.m_iBaseQualityLevel);
  } else {
    // The base may have fewer refinement levels than m_iBaseQuality asks for. A wish for 3 over a
    // base with 1 links to quality 1, where the unlimited value would find no entry.
    const int quality = std::min(layer.m_iBaseQuality, countRefinementLevels(config.getLayer(layer.m_iBaseLayerId)));
    dependOn(layer.m_iBaseLayerId, info.temporal_level, quality);
  }
}

// Only the first entry carries these, and with no more than default values.
void setSequenceInfo(ScalableLayerInfo& info) {
  info.profileLevel.present = true;
  info.profileLevel.layer_constraint_set_flag[1] = true;
  info.subRegion.present = true;
  info.parameterSets.present = true;
  info.parameterSets.init_seq_parameter_set_id_delta = {0};
  info.parameterSets.init_pic_parameter_set_id_delta = {0};
}

ScalableLayerInfo describeLayer(const EncoderConfig& config, const ScalableLayer& entry, ScalableLayerRates rates) {
  const LayerConfig& layer = config.getLayer(entry.layer);
  ScalableLayerInfo info{.layer_id = entry.id,
                         .temporal_level = entry.temporalLevel,
                         .dependency_level = config.m_bCgsSnrRefinement ? layer.m_iDependencyId : entry.layer,
                         .quality_level = config.m_bCgsSnrRefinement ? layer.m_iQualityLevel : entry.quality,
                         .exact_interlayer_pred_flag = true};
  if (entry.id == 0) setSequenceInfo(info);
  info.bitrate = ScalableLayerInfo::Bitrate{.avg_bitrate = roundTo16Bits(rates.bitRate)};
  info.frameRate.present = true;
  // At 30 frames a second this stores 256 * 30 = 7680; from about 256 frames a second it stays at
  // 65535.
  info.frameRate.avg_frm_rate = roundTo16Bits(kFrameRateScale * rates.frameRate);
  info.frameSize.present = true;
  info.frameSize.frm_width_in_mbs_minus1 = layer.m_cFormat.widthInMbs() - 1;
  info.frameSize.frm_height_in_mbs_minus1 = layer.m_cFormat.heightInMbs() - 1;
  const std::vector<RegionOfInterest>& regions = config.getLayer(info.dependency_level).m_acRegions;
  if (!regions.empty()) info.roi_id = regions.front().id;
  if (layer.m_cIroi.isUsed()) info.sliceDivision = makeSliceDivision(layer.m_cIroi);
  return info;
}

}  // namespace

ScalableSEI makeScalableSei(const EncoderConfig& config, const ScalableRateLookup& getRates) {
  ScalableSEI sei;
  LayerIds ids;
  for (const ScalableLayer& entry : listScalableLayers(config)) {
    // The reference holds only until the next emplace_back, which may move the entries.
    ScalableLayerInfo& info = sei.layers.emplace_back(describeLayer(config, entry, getRates(entry)));
    setDependencies(info, config, config.getLayer(entry.layer), ids);
    // Entered under the levels that the description carries, not those of the list, since these
    // differ with m_bCgsSnrRefinement and setDependencies searches by the former.
    ids[{info.dependency_level, info.temporal_level, info.quality_level}] = entry.id;
  }
  return sei;
}

ScalableNestingSei makeNestingSei() {
  return {.pictures = {{.dependency_id = 0, .quality_level = 0}},
          .sceneInfo = {.scene_info_present_flag = true, .scene_id = 1}};
}

std::vector<SEIMessage> makeRegionOfInterestSeis(const EncoderConfig& config) {
  std::vector<SEIMessage> messages;
  if (config.getLayer(0).m_acRegions.empty()) return messages;
  for (const LayerConfig& layer : config.getLayers()) {
    // Once the lowest layer has a region, a layer without one still gets both messages, filled
    // from a default region. Of several regions only the first is used.
    const RegionOfInterest region = layer.m_acRegions.empty() ? RegionOfInterest{} : layer.m_acRegions.front();
    messages.emplace_back(SubPictureScalableSEI{.layer_id = region.scalableLayer});
    messages.emplace_back(MotionConstrainedSEI{.slice_group_id = {region.sliceGroup}});
  }
  return messages;
}

ResultCode writeSeiUnit(const SEIMessage& message, EncoderOutput& output, int* bits) {
  NalUnitWriter writer;
  TRY(writer.writeSei(message));
  const ByteBuffer unit = writer.closeNalUnit();
  // The size is stored before the unit is handed over, so it is set even when the output then
  // fails.
  if (bits) *bits = getBitsWithStartCode(unit);
  return output.writeNalUnit(unit);
}

}  // namespace quarvel
