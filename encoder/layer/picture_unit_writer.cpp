/*
 * Turns one coded picture into NAL units at the end of its access unit and keeps count of their
 * bits. writePicture runs writeBaseQualitySlices once for the primary slices and, if the PPS asks
 * for it, once more for redundant copies. Each unit is first written through the shared NAL unit
 * writer and then closed by appendNalUnit, so one unit must be finished before the next is begun.
 * The header in the context carries the state of the current slice and is what the unit writers
 * read.
 */
#include "encoder/layer/picture_unit_writer.h"

#include <algorithm>
#include <utility>

namespace quarvel {
namespace {

constexpr int kBaseLayerModeWithSubSeqSei = 2;

// The pictures below a layer that it is not predicted from: the base's higher qualities, or else the layers between.
void fillNonRequiredSei(NonRequiredSEI& message, const LayerSettings& settings, const SliceHeader& header) {
  const int base = header.hasBaseLayer() ? settings.layer.m_iBaseLayerId : kNoBaseLayer;
  NonRequiredSEI::Entry entry;
  entry.entry_dependency_id = settings.index;
  const auto addQualities = [&](int layer, int first) {
    for (int quality = first; quality <= kMaxQualityLevel; ++quality) entry.pictures.push_back({layer, quality, 0});
  };
  // Only one of the two steps adds anything. If layer 2 is predicted from quality 0 of layer 1,
  // the qualities of layer 1 from 1 up are listed and the loop below is empty; if it is predicted
  // from layer 0, the loop lists all qualities of layer 1.
  if (base == settings.index - 1) addQualities(base, settings.layer.m_iBaseQuality + 1);
  for (int layer = base + 1; layer < settings.index; ++layer) addQualities(layer, 0);
  if (!entry.pictures.empty()) message.entries.push_back(std::move(entry));
}

}  // namespace

ResultCode PictureUnitWriter::writePicture(PictureContext& context, const ReferenceLists& lists,
                                           const SliceDataWriter& writeData) {
  if (m_rcLayer.settings.config.m_bNonRequiredEnable) TRY(writeNonRequiredSeiUnit(context));
  TRY(writeBaseQualitySlices(context, lists, writeData));
  if (!context.header.getPps().redundant_pic_cnt_present_flag) return ResultCode::Ok;

  // The count goes into the slice headers of the second pass, and is put back to 0 for whoever
  // uses the header next.
  context.header.redundant_pic_cnt = 1;
  TRY(writeBaseQualitySlices(
      context, lists, [&](const SliceContext& slice) { return SliceDataEncoder(m_rcTools).repeatSlice(slice); }));
  context.header.redundant_pic_cnt = 0;
  return ResultCode::Ok;
}

ResultCode PictureUnitWriter::writeBaseQualitySlices(PictureContext& context, const ReferenceLists& lists,
                                                     const SliceDataWriter& writeData) {
  const LayerSettings& settings = m_rcLayer.settings;
  const SliceHeader& header = context.header;
  // Only a side unit can tell a decoder that an AVC slice is predicted from the base representation.
  const bool sideUnits =
      header.isAvcSlice() && (settings.config.m_bPreAndSuffixUnitEnable || settings.usesBaseRepresentation);

  // Read before the sub-sequence SEI, so that the first slice's line pays for it. With an SEI of
  // 100 bits, a prefix of 80 and a slice of 5000, the first line shows 5180. The non-required SEI
  // was counted earlier and appears in no line.
  int bitsInLines = context.baseQualityBits;
  if (header.isAvcSlice() && settings.config.m_iBaseLayerMode >= kBaseLayerModeWithSubSeqSei) {
    TRY(writeSubSeqSeiUnit(context));
  }
  return context.forEachSlice(lists, [&](const SliceContext& slice) {
    const bool isFirst = header.first_mb_in_slice == context.slices.front().firstMb;
    // The prefix must be closed before the slice header is begun. Later slices get their side unit
    // after the slice instead.
    if (sideUnits && isFirst) TRY(writePrefixUnit(context));
    TRY(m_rcTools.getNalUnitWriter().writeSliceHeader(header));
    TRY(writeData(slice));
    appendNalUnit(context);
    if (sideUnits && !isFirst) TRY(writeSuffixUnit(context));

    // Comes after the suffix unit, so that its bits fall to the slice it belongs to.
    m_rcLayer.statistics.addLine(StatusLine::of(header, context.baseQualityBits - bitsInLines));
    bitsInLines = context.baseQualityBits;
    return ResultCode::Ok;
  });
}

ResultCode PictureUnitWriter::writePrefixUnit(PictureContext& context) {
  return writeSideUnit(context, NalUnitType::Prefix);
}

ResultCode PictureUnitWriter::writeSuffixUnit(PictureContext& context) {
  const bool idr = context.header.isIdrNalUnit();
  return writeSideUnit(context, idr ? NalUnitType::ScalableIdrSlice : NalUnitType::ScalableSlice);
}

// The scalable fields of an AVC slice, in a unit that has no slice data.
ResultCode PictureUnitWriter::writeSideUnit(PictureContext& context, NalUnitType type) {
  // A copy, because the changed unit type must not reach the slice that is written from the
  // context's header.
  SliceHeader side = context.header;
  side.nal_unit_type = type;
  TRY(m_rcTools.getNalUnitWriter().writeSliceHeader(side));
  appendNalUnit(context);
  return ResultCode::Ok;
}

ResultCode PictureUnitWriter::writeSubSeqSeiUnit(PictureContext& context) {
  const SliceHeader& header = context.header;
  SubSeqSEI message;
  message.sub_seq_layer_num = header.temporal_level;
  // The exchange runs only for reference pictures, so a non-reference picture does not use up the
  // flag of its level. The flags last for the life of the writer: only the first reference picture
  // of each level finds false.
  message.first_ref_pic_flag =
      header.isReference() && !std::exchange(m_abLevelHasReference[header.temporal_level], true);
  message.leading_non_ref_pic_flag = !header.isReference();
  TRY(m_rcTools.getNalUnitWriter().writeSei(message));
  appendNalUnit(context);
  return ResultCode::Ok;
}

// Every enhancement layer adds its entry; the top layer writes the message, at the front of the access unit.
ResultCode PictureUnitWriter::writeNonRequiredSeiUnit(PictureContext& context) {
  const LayerSettings& settings = m_rcLayer.settings;
  PendingAccessUnit& unit = context.accessUnit;
  if (settings.index == 0) return ResultCode::Ok;

  fillNonRequiredSei(unit.nonRequired, settings, context.header);
  // The layers below the top one stop here; their entries wait in the access unit, which all
  // layers share.
  if (settings.getLayerAbove() || unit.nonRequired.entries.empty()) return ResultCode::Ok;

  TRY(m_rcTools.getNalUnitWriter().writeSei(unit.nonRequired));
  appendNalUnit(context);
  // Moves the unit just appended to the front and keeps the others in order: A, B, S becomes S, A,
  // B.
  std::rotate(unit.nalUnits.begin(), unit.nalUnits.end() - 1, unit.nalUnits.end());
  return ResultCode::Ok;
}

void PictureUnitWriter::appendNalUnit(PictureContext& context) {
  context.accessUnit.nalUnits.push_back(m_rcTools.getNalUnitWriter().closeNalUnit());
  context.baseQualityBits += getBitsWithStartCode(context.accessUnit.nalUnits.back());
}

}  // namespace quarvel
