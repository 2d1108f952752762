/*
 * Codes the scalability information message, a list of layer entries, with one set of templates
 * for writing and reading. In an entry the presence flags come first and the bodies follow in a
 * fixed order. A body that is not sent may be taken from another entry, so entries are walked by
 * rising index and a source has to be one that was reached already. A separate query finds the
 * temporal level that closes the lowest dependency layer.
 */
#include "common/syntax/scalable_sei.h"

#include <algorithm>

namespace quarvel {
namespace {

using Info = ScalableLayerInfo;

constexpr int kMaxSpsIds = 32;
constexpr int kMaxIds = 256;
// These are sizes minus one, so a side has at most 1024 macroblocks and the product of two sides
// stays within 2^20.
constexpr Range kMbCoordinate = {0, 1023};

template <class Syntax, class Optional>
ResultCode walkPresence(Syntax& s, Optional& optional, const char* element) {
  // The writer sends whether the value exists. The reader creates an empty value when the flag is
  // set, which walkLayer fills later; with the flag clear it leaves the optional as it is.
  bool present = optional.has_value();
  TRY(s.flag(present, element));
  if constexpr (Syntax::kReading) {
    if (present) optional = typename Optional::value_type{};
  }
  return ResultCode::Ok;
}

// Walks the fixed fields and the presence flags, but none of the bodies. walkLayer decides by
// these flags what follows, so it has to call this first.
template <class Syntax, class Layer>
ResultCode walkIdentity(Syntax& s, Layer& layer) {
  TRY(s.u(layer.layer_id, 8, "ScalableSEI: layer_id"));
  TRY(s.u(layer.simple_priority_id, 6, "ScalableSEI: simple_priority_id"));
  TRY(s.flag(layer.discardable_flag, "ScalableSEI: discardable_flag"));
  TRY(s.u(layer.temporal_level, 3, "ScalableSEI: temporal_level"));
  TRY(s.u(layer.dependency_level, 3, "ScalableSEI: dependency_level"));
  TRY(s.u(layer.quality_level, 2, "ScalableSEI: quality_level"));

  TRY(walkPresence(s, layer.roi_id, "ScalableSEI: sub_pic_layer_flag"));
  TRY(s.flag(layer.subRegion.present, "ScalableSEI: sub_region_layer_flag"));
  TRY(walkPresence(s, layer.sliceDivision, "ScalableSEI: iroi_slice_division_info_present_flag"));
  TRY(s.flag(layer.profileLevel.present, "ScalableSEI: profile_level_info_present_flag"));
  TRY(walkPresence(s, layer.bitrate, "ScalableSEI: bitrate_info_present_flag"));
  TRY(s.flag(layer.frameRate.present, "ScalableSEI: frm_rate_info_present_flag"));
  TRY(s.flag(layer.frameSize.present, "ScalableSEI: frm_size_info_present_flag"));
  TRY(s.flag(layer.dependencies.present, "ScalableSEI: layer_dependency_info_present_flag"));
  TRY(s.flag(layer.parameterSets.present, "ScalableSEI: init_parameter_sets_info_present_flag"));
  return s.flag(layer.exact_interlayer_pred_flag, "ScalableSEI: exact_interlayer_pred_flag");
}

// The Holds constraint selects the overload by the kind of information, for the plain struct as
// well as its InheritableInfo form, const or not.
ResultCode walkInfo(auto& s, Holds<Info::ProfileLevel> auto& info) {
  TRY(s.u(info.layer_profile_idc, 8, "ScalableSEI: layer_profile_idc"));
  for (auto& flag : info.layer_constraint_set_flag) TRY(s.flag(flag, "ScalableSEI: layer_constraint_set_flag"));
  // Written as zero; a value read here is dropped.
  int reserved = 0;
  TRY(s.u(reserved, 4, "ScalableSEI: reserved_zero_4bits"));
  return s.u(info.layer_level_idc, 8, "ScalableSEI: layer_level_idc");
}

ResultCode walkInfo(auto& s, Holds<Info::Bitrate> auto& info) {
  TRY(s.u(info.avg_bitrate, 16, "ScalableSEI: avg_bitrate"));
  TRY(s.u(info.max_bitrate_layer, 16, "ScalableSEI: max_bitrate_layer"));
  TRY(s.u(info.max_bitrate_decoded_picture, 16, "ScalableSEI: max_bitrate_decoded_picture"));
  return s.u(info.max_bitrate_calc_window, 16, "ScalableSEI: max_bitrate_calc_window");
}

ResultCode walkInfo(auto& s, Holds<Info::FrameRate> auto& info) {
  TRY(s.u(info.constant_frm_bitrate_idc, 2, "ScalableSEI: constant_frm_bitrate_idc"));
  return s.u(info.avg_frm_rate, 16, "ScalableSEI: avg_frm_rate");
}

ResultCode walkInfo(auto& s, Holds<Info::FrameSize> auto& info) {
  TRY(s.ue(info.frm_width_in_mbs_minus1, kMbCoordinate, "ScalableSEI: frm_width_in_mbs_minus1"));
  return s.ue(info.frm_height_in_mbs_minus1, kMbCoordinate, "ScalableSEI: frm_height_in_mbs_minus1");
}

ResultCode walkInfo(auto& s, Holds<Info::SubRegion> auto& info) {
  TRY(s.u(info.base_region_layer_id, 8, "ScalableSEI: base_region_layer_id"));
  TRY(s.flag(info.dynamic_rect_flag, "ScalableSEI: dynamic_rect_flag"));
  // Without the flag the rectangle is not sent, and its four fields keep what they had.
  if (!info.dynamic_rect_flag) return ResultCode::Ok;
  TRY(s.u(info.horizontal_offset, 16, "ScalableSEI: horizontal_offset"));
  TRY(s.u(info.vertical_offset, 16, "ScalableSEI: vertical_offset"));
  TRY(s.u(info.region_width, 16, "ScalableSEI: region_width"));
  return s.u(info.region_height, 16, "ScalableSEI: region_height");
}

ResultCode walkInfo(auto& s, Holds<Info::Dependencies> auto& info) {
  return walkUeList(s, info.directly_dependent_layer_id_delta, {0, kMaxIds}, "ScalableSEI: dependent layers");
}

ResultCode walkInfo(auto& s, Holds<Info::ParameterSets> auto& info) {
  TRY(walkUeList(s, info.init_seq_parameter_set_id_delta, biased(1, kMaxSpsIds), "ScalableSEI: initial SPS ids"));
  return walkUeList(s, info.init_pic_parameter_set_id_delta, biased(1, kMaxIds), "ScalableSEI: initial PPS ids");
}

// For the type Reserved nothing follows the type itself.
template <class Syntax, class Division>
ResultCode walkSliceDivision(Syntax& s, Division& division, const Info::FrameSize& size) {
  TRY(s.u(division.iroi_slice_division_type, 2, "ScalableSEI: iroi_slice_division_type"));
  if (division.iroi_slice_division_type == Info::DivisionType::Grid) {
    TRY(s.ue(division.grid_slice_width_in_mbs_minus1, kMbCoordinate, "ScalableSEI: grid_slice_width_in_mbs_minus1"));
    TRY(s.ue(division.grid_slice_height_in_mbs_minus1, kMbCoordinate, "ScalableSEI: grid_slice_height_in_mbs_minus1"));
  } else if (division.iroi_slice_division_type == Info::DivisionType::Rectangles) {
    TRY(walkCount(s, division.rectangles, biased(1, INT_MAX), "ScalableSEI: num_slice_minus1"));
    for (auto& slice : division.rectangles) {
      TRY(s.ue(slice.first_mb_in_slice, kAnyUnsigned, "ScalableSEI: first_mb_in_slice"));
      TRY(s.ue(slice.slice_width_in_mbs_minus1, kMbCoordinate, "ScalableSEI: slice_width_in_mbs_minus1"));
      TRY(s.ue(slice.slice_height_in_mbs_minus1, kMbCoordinate, "ScalableSEI: slice_height_in_mbs_minus1"));
    }
  } else if (division.iroi_slice_division_type == Info::DivisionType::Map) {
    // The map has one id for each macroblock of the layer's frame, so walkLayer must have settled
    // frameSize before, be it sent or inherited. A frame of 3 by 2 macroblocks, stored as 2 and 1,
    // gives 6 ids.
    const int mbCount = (size.frm_width_in_mbs_minus1 + 1) * (size.frm_height_in_mbs_minus1 + 1);
    TRY(s.ue(division.num_slice_minus1, {0, mbCount - 1}, "ScalableSEI: num_slice_minus1"));
    TRY(s.resize(division.slice_id, mbCount, "ScalableSEI: slice_id"));
    // Keeps an id at least one bit wide, even in a map with a single slice.
    const int bits = std::max(1, bitsForValuesBelow(division.num_slice_minus1 + 1));
    for (auto& id : division.slice_id) TRY(s.u(id, bits, "ScalableSEI: slice_id"));
  }
  return ResultCode::Ok;
}

// A delta of 0 names the entry itself, and so leaves the information empty.
template <class Syntax, class Layers, class T>
ResultCode walkInheritable(Syntax& s, Layers& layers, int index, InheritableInfo<T> Info::*member) {
  auto& info = layers[index].*member;
  if (info.present) return walkInfo(s, info);
  const int layerId = layers[index].layer_id;
  // The upper bound keeps the source index from going below 0.
  TRY(s.ue(info.srcLayerIdDelta, {0, layerId}, "ScalableSEI: src_layer_id_delta"));
  if (info.srcLayerIdDelta == 0) return ResultCode::Ok;
  const int source = layerId - info.srcLayerIdDelta;
  // Later entries have not been walked yet and may not exist. With layer_id 5 and delta 2 the
  // source is entry 3, which is accepted at index 5 but refused at index 2.
  TRY(s.require(source <= index, "ScalableSEI: src_layer_id_delta"));
  // Copies the content but marks it as not sent and keeps the delta, so that writing the entry
  // again gives the same syntax. A source that inherited its own content already holds it by now,
  // so chains resolve.
  s.derive(info, InheritableInfo<T>{T(layers[source].*member), false, info.srcLayerIdDelta});
  return ResultCode::Ok;
}

template <class Syntax, class Layers>
ResultCode walkLayer(Syntax& s, Layers& layers, int index) {
  auto& layer = layers[index];
  TRY(walkIdentity(s, layer));
  TRY(walkInheritable(s, layers, index, &Info::profileLevel));
  // Bitrate, roi_id and slice division have no inherited form: without a value, nothing is sent
  // for them.
  if (layer.bitrate) TRY(walkInfo(s, *layer.bitrate));
  TRY(walkInheritable(s, layers, index, &Info::frameRate));
  TRY(walkInheritable(s, layers, index, &Info::frameSize));
  TRY(walkInheritable(s, layers, index, &Info::subRegion));
  if (layer.roi_id) TRY(s.u(*layer.roi_id, 3, "ScalableSEI: roi_id"));
  if (layer.sliceDivision) TRY(walkSliceDivision(s, *layer.sliceDivision, layer.frameSize));
  TRY(walkInheritable(s, layers, index, &Info::dependencies));
  return walkInheritable(s, layers, index, &Info::parameterSets);
}

template <class Syntax, class Sei>
ResultCode walkScalableSei(Syntax& s, Sei& sei) {
  TRY(s.flag(sei.temporal_level_nesting_flag, "ScalableSEI: temporal_level_nesting_flag"));
  TRY(walkCount(s, sei.layers, biased(1, ScalableSEI::kMaxEntries), "ScalableSEI: num_layers_minus1"));
  for (int i = 0; i < std::ssize(sei.layers); ++i) TRY(walkLayer(s, sei.layers, i));
  return ResultCode::Ok;
}

}  // namespace

std::optional<int> ScalableSEI::getTopLevelOfLowestLayer() const {
  // Looks at the leading run alone and takes its last entry, not its maximum. Dependency levels 0,
  // 0, 1 with temporal levels 0, 2, 0 give 2; without an upper layer the last entry of the list
  // counts.
  const auto upper = std::ranges::find_if(layers, [](const Info& layer) { return layer.dependency_level != 0; });
  // Also true for an empty list, where std::prev would have nothing to step back to.
  if (upper == layers.begin()) return std::nullopt;
  return std::prev(upper)->temporal_level;
}

ResultCode ScalableSEI::write(HeaderSyntaxWriter& writer) const { return walkScalableSei(writer, *this); }

ResultCode ScalableSEI::read(HeaderSyntaxReader& reader) { return walkScalableSei(reader, *this); }

}  // namespace quarvel
