/*
 * Reads just enough of each NAL unit to tell its layer, its parameter sets and whether it refines
 * another. What one unit says is kept for later ones: parameter sets link slices to their SPS, and
 * scalability information sets the temporal level given to AVC slices. The units must therefore
 * come in stream order. Slices also mark the access unit boundaries at which a non-required
 * message expires.
 */
#include "decoder/layer_structure_analyzer.h"

#include <utility>

#include "common/syntax/slice_header_syntax.h"

namespace quarvel {

ResultCode LayerStructureAnalyzer::analyse(ByteRange bytes, UnitDescription& description) {
  NalUnit unit;
  TRY(readNalUnit(bytes, unit));
  const NalUnitType type = unit.header.nal_unit_type;
  // Starts afresh, so nothing of an earlier unit remains. A unit that cannot be read leaves the
  // caller's description as it was.
  description = {.header = unit.header, .isParameterSet = type == NalUnitType::Sps || type == NalUnitType::Pps};

  BitReadBuffer bits = unit.getBits();
  HeaderSyntaxReader reader(bits);
  if (unit.header.isAvcSlice() || unit.header.isScalableSlice()) return analyseSlice(reader, description);
  if (type == NalUnitType::Pps) return analysePps(reader, description);
  if (type == NalUnitType::Sei) return analyseSei(reader, description);
  if (type == NalUnitType::Sps) {
    SeqParameterSet sps;
    TRY(sps.read(reader));
    description.spsId = sps.seq_parameter_set_id;
  }
  return ResultCode::Ok;
}

std::optional<int> LayerStructureAnalyzer::getSliceGroupOfSubPictureLayer(int layerId) const {
  // Empty both for an id out of range and for a layer that no message has given a slice group.
  return layerId >= 0 && layerId < ScalableSEI::kMaxEntries ? m_aiSliceGroupOfLayer[layerId] : std::nullopt;
}

ResultCode LayerStructureAnalyzer::analyseSlice(HeaderSyntaxReader& reader, UnitDescription& description) {
  NalUnitHeader& header = description.header;
  // These units end here: they have no slice header to read and do not count in the search for
  // access units.
  if (header.isPrefixOrSuffix()) {
    description.isRefinement = header.fgs_frag_flag;
    return ResultCode::Ok;
  }
  if (header.isAvcSlice()) {
    m_bAvcSeen = true;
    // Non-reference slices go one level above the top known for the lowest layer: 3 if that is 2,
    // and 1 before any scalability information.
    header.temporal_level = header.isReference() ? 0 : m_iTopAvcTemporalLevel + 1;
  }
  if (header.tl0_pic_idx_present_flag) reader.getBits().skip(8);
  int sliceType = 0;
  TRY(reader.ue(description.firstMbInSlice, kAnyUnsigned, "SH: first_mb_in_slice"));
  TRY(reader.ue(sliceType, kAnyUnsigned, "SH: slice_type"));
  // The range keeps the id a valid index into the PPS table.
  TRY(reader.ue(description.ppsId, {0, kMaxPpsCount - 1}, "SH: pic_parameter_set_id"));
  description.isRefinement = header.isScalableSlice() && sliceType == static_cast<int>(SliceType::Refinement);
  // Without that PPS the SPS id stays 0.
  if (const auto& pps = m_acPps[description.ppsId]) description.spsId = pps->spsId;

  // Going down in the layers, or staying in the lowest, starts a new access unit.
  const int key = header.dependency_id * (kMaxQualityLevel + 1) + header.quality_level;
  const bool newAccessUnit = key < std::exchange(m_iPreviousLayerKey, key) || key == 0;
  // The message comes before the first slice of its access unit, so that slice must not drop it.
  // The exchange stands first in the condition so that every slice reaching it clears the flag.
  if (!std::exchange(m_bNonRequiredIsNew, false) && newAccessUnit) m_cNonRequired.reset();
  return ResultCode::Ok;
}

ResultCode LayerStructureAnalyzer::analysePps(HeaderSyntaxReader& reader, UnitDescription& description) {
  PicParameterSet pps;
  TRY(pps.read(reader));
  description.ppsId = pps.pic_parameter_set_id;
  description.spsId = pps.seq_parameter_set_id;
  // A repeated id replaces the earlier summary, and later slices follow the new one.
  m_acPps[pps.pic_parameter_set_id] = PpsSummary{pps.seq_parameter_set_id, std::move(pps.sliceGroups)};
  return ResultCode::Ok;
}

ResultCode LayerStructureAnalyzer::analyseSei(HeaderSyntaxReader& reader, UnitDescription& description) {
  std::vector<SEIMessage> messages;
  TRY(readSeiMessageList(reader, messages));
  for (const SEIMessage& message : messages) takeMessage(message, description);
  return ResultCode::Ok;
}

void LayerStructureAnalyzer::takeMessage(const SEIMessage& message, UnitDescription& description) {
  if (const auto* subSequence = std::get_if<SubSeqSEI>(&message)) {
    description.header.temporal_level = subSequence->sub_seq_layer_num;
    description.header.dependency_id = 0;
    description.hasLayerSei = true;
  } else if (const auto* subPicture = std::get_if<SubPictureScalableSEI>(&message)) {
    // Remembered for a motion-constrained message that follows, in this unit or a later one, as
    // that message names no layer itself.
    m_iSubPictureLayerId = subPicture->layer_id;
    description.hasLayerSei = true;
  } else if (const auto* constrained = std::get_if<MotionConstrainedSEI>(&message)) {
    if (m_iSubPictureLayerId < ScalableSEI::kMaxEntries) {
      m_aiSliceGroupOfLayer[m_iSubPictureLayerId] = constrained->slice_group_id.front();
    }
  } else if (const auto* nonRequired = std::get_if<NonRequiredSEI>(&message)) {
    m_cNonRequired = *nonRequired;
    m_bNonRequiredIsNew = true;
  } else if (const auto* quality = std::get_if<QualityLevelSEI>(&message)) {
    description.header.dependency_id = quality->dependency_id;
    description.qualityLevels = quality->levels;
    description.hasLayerSei = true;
  } else if (std::holds_alternative<ScalableNestingSei>(message)) {
    description.hasLayerSei = true;
  } else if (!std::holds_alternative<PRComponentInfo>(message)) {
    // Scalability information also updates the analyzer. If a unit has several messages of this
    // kind, the description keeps the last.
    if (const auto* structure = std::get_if<ScalableSEI>(&message)) takeStructure(*structure);
    description.structureMessage = message;
  }
}

void LayerStructureAnalyzer::takeStructure(const ScalableSEI& sei) {
  m_acLayers = sei.layers;
  m_iTopAvcTemporalLevel = sei.getTopLevelOfLowestLayer().value_or(0);
}

}  // namespace quarvel
