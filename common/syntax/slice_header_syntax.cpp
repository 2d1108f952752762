/*
 * Carries a slice header to and from the bit stream with one description of the syntax for both
 * directions. The walk functions are templates: with a writer and a const header they send the
 * fields, with a reader they fill them, and derive sets fields whose sent form differs from the
 * held one. write and read each deal with the NAL unit header and the parameter set id, then meet
 * in walkRemainder, which branches into AVC, refinement and other scalable slices. The order of
 * the steps matters, because earlier elements and the parameter sets decide whether later ones are
 * present and how wide they are.
 */
#include "common/syntax/slice_header_syntax.h"

#include "common/syntax/slice_header.h"

namespace quarvel {
namespace {

constexpr int kAvcSliceTypes = 5;  // the next five values say the same for the whole picture
constexpr int kMaxIdrPicId = 65535;
constexpr int kMaxRedundantPicCnt = 127;
constexpr int kMaxCabacInitIdc = 2;
constexpr Range kFilterOffsetDiv2 = supported(-6, 6);

// The elements that come before the parameter sets are known.
struct SliceStart {
  int firstMb = 0;  // in pairs in an MBAFF frame
  int sliceType = 0;
  int ppsId = 0;
};

template <class Syntax>
ResultCode walkStart(Syntax& s, SliceStart& start, bool avcSlice) {
  // The upper limit leaves room for the doubling in walkRemainder: INT_MAX / 2 shifted left by one
  // still fits an int.
  TRY(s.ue(start.firstMb, {0, INT_MAX / 2}, "SH: first_mb_in_slice"));
  TRY(s.ue(start.sliceType, {0, 2 * kAvcSliceTypes - 1}, "SH: slice_type"));
  if (avcSlice) start.sliceType %= kAvcSliceTypes;
  TRY(s.require(start.sliceType <= static_cast<int>(avcSlice ? SliceType::I : SliceType::Refinement),
                "SH: slice_type"));
  return s.ue(start.ppsId, {0, kMaxPpsCount - 1}, "SH: pic_parameter_set_id");
}

template <class Syntax, class Header>
ResultCode walkTl0PicIdx(Syntax& s, Header& h) {
  return h.hasExtension() && h.tl0_pic_idx_present_flag ? s.u(h.tl0_pic_idx, 8, "SH: tl0_pic_idx") : ResultCode::Ok;
}

template <class Syntax, class Header>
ResultCode walkBaseMarking(Syntax& s, Header& h) {
  const bool present = h.isReference() && h.use_base_prediction_flag && !h.isIdrNalUnit();
  return present ? walkMember(s, h.baseMarking) : ResultCode::Ok;
}

template <class Syntax, class Header>
ResultCode walkOrderCount(Syntax& s, Header& h) {
  const SeqParameterSet& sps = h.getSps();
  // A field has no delta to a bottom field, so field_pic_flag must be known before the order count
  // is walked.
  const bool hasBottomDelta = h.getPps().pic_order_present_flag && !h.field_pic_flag;
  if (sps.pic_order_cnt_type == 0) {
    TRY(s.u(h.pic_order_cnt_lsb, sps.log2_max_pic_order_cnt_lsb, "SH: pic_order_cnt_lsb"));
    if (hasBottomDelta) TRY(s.se(h.delta_pic_order_cnt_bottom, kAnySigned, "SH: delta_pic_order_cnt_bottom"));
  } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    TRY(s.se(h.delta_pic_order_cnt[0], kAnySigned, "SH: delta_pic_order_cnt[0]"));
    if (hasBottomDelta) TRY(s.se(h.delta_pic_order_cnt[1], kAnySigned, "SH: delta_pic_order_cnt[1]"));
  }
  return ResultCode::Ok;
}

template <class Syntax, class Header>
ResultCode walkPictureIdentity(Syntax& s, Header& h) {
  TRY(s.u(h.frame_num, h.getSps().log2_max_frame_num, "SH: frame_num"));
  TRY(s.require(h.nal_unit_type != NalUnitType::IdrSlice || h.frame_num == 0, "SH: frame_num of an IDR slice",
                ResultCode::Failure));
  if (!h.getSps().frame_mbs_only_flag) {
    TRY(s.flag(h.field_pic_flag, "SH: field_pic_flag"));
    if (h.field_pic_flag) TRY(s.flag(h.bottom_field_flag, "SH: bottom_field_flag"));
  }
  if (h.isIdrNalUnit()) TRY(s.ue(h.idr_pic_id, {0, kMaxIdrPicId}, "SH: idr_pic_id"));
  TRY(walkOrderCount(s, h));
  if (!h.getPps().redundant_pic_cnt_present_flag) return ResultCode::Ok;
  return s.ue(h.redundant_pic_cnt, {0, kMaxRedundantPicCnt}, "SH: redundant_pic_cnt");
}

template <class Syntax, class Header>
ResultCode walkReferenceLists(Syntax& s, Header& h) {
  const int lists = h.getNumLists();
  if (lists == 0) return ResultCode::Ok;
  const auto& defaults = h.getPps().num_ref_idx_active;
  // When writing, a count that differs from the PPS forces the flag even if the header does not
  // ask for it. When reading, the stream's flag replaces this value, and without an override the
  // counts that adoptParameterSets copied from the PPS stand.
  bool overridden = h.num_ref_idx_active_override_flag ||
                    !std::equal(defaults.begin(), defaults.begin() + lists, h.num_ref_idx_active.begin());
  TRY(s.flag(overridden, "SH: num_ref_idx_active_override_flag"));
  s.derive(h.num_ref_idx_active_override_flag, overridden);
  for (int list = 0; overridden && list < lists; ++list) {
    TRY(s.ue(h.num_ref_idx_active[list], biased(1, kMaxActiveReferences), "SH: num_ref_idx_active_minus1"));
  }
  for (int list = 0; list < lists; ++list) TRY(walkMember(s, h.reordering[list], h.num_ref_idx_active[list]));
  return ResultCode::Ok;
}

// base_id packs the layer, its quality level and its fragment. Only a quality slice may name its own layer.
template <class Syntax, class Header>
ResultCode walkBaseId(Syntax& s, Header& h) {
  constexpr int kPerLevel = kMaxFragmentOrder + 1, kPerLayer = kPerLevel * (kMaxQualityLevel + 1);
  // With dependency_id 2 a slice may name layers 0 and 1, and with quality_level above 0 also
  // layer 2, its own.
  const int possibleLayers = h.dependency_id + (h.quality_level > 0);
  // Packed here for writing. When reading, the stream's value takes its place and is split again
  // below. The quality level and fragment must stay within their maxima, or they would spill into
  // the next higher part.
  int baseId = kPerLayer * h.baseLayerId + kPerLevel * h.baseQualityLevel + h.baseFragmentOrder;
  TRY(s.ue(baseId, {0, kPerLayer * possibleLayers - 1}, "SH: base_id"));
  s.derive(h.baseLayerId, baseId / kPerLayer);
  s.derive(h.baseQualityLevel, baseId % kPerLayer / kPerLevel);
  s.derive(h.baseFragmentOrder, baseId % kPerLevel);
  return ResultCode::Ok;
}

template <class Syntax, class Header>
ResultCode walkInterLayerPrediction(Syntax& s, Header& h) {
  TRY(walkBaseId(s, h));
  TRY(s.flag(h.adaptive_prediction_flag, "SH: adaptive_prediction_flag"));
  // When read, a flag that is not sent keeps the value of a fresh header: default_base_mode_flag
  // and adaptive_motion_prediction_flag are then true, intra_bl_only_flag and
  // default_motion_prediction_flag false.
  if (!h.adaptive_prediction_flag) {
    TRY(s.flag(h.intra_bl_only_flag, "SH: intra_bl_only_flag"));
    // This ends the whole group, so the residual and smoothing flags at the end are not sent
    // either.
    if (h.intra_bl_only_flag) return ResultCode::Ok;
    TRY(s.flag(h.default_base_mode_flag, "SH: default_base_mode_flag"));
    if (!h.default_base_mode_flag) {
      TRY(s.flag(h.adaptive_motion_prediction_flag, "SH: adaptive_motion_prediction_flag"));
      if (!h.adaptive_motion_prediction_flag) {
        TRY(s.flag(h.default_motion_prediction_flag, "SH: default_motion_prediction_flag"));
      }
    }
  }
  TRY(s.flag(h.adaptive_residual_prediction_flag, "SH: adaptive_residual_prediction_flag"));
  return s.flag(h.use_smoothed_ref_flag, "SH: use_smoothed_ref_flag");
}

template <class Syntax, class Header>
ResultCode walkWeights(Syntax& s, Header& h) {
  if (!h.hasExplicitWeights()) return ResultCode::Ok;
  if (!h.isAvcSlice() && h.hasBaseLayer() && h.adaptive_prediction_flag) {
    TRY(s.flag(h.base_pred_weight_table_flag, "PWT: base_pred_weight_table_flag"));
    // No table follows in this case, and weights stays as it was.
    if (h.base_pred_weight_table_flag) return ResultCode::Ok;
  }
  // Outside B slices the count for list 1 can still be the PPS default, so 0 is passed instead to
  // keep that list out of the table.
  return walkMember(s, h.weights, std::array{h.num_ref_idx_active[0], h.isB() ? h.num_ref_idx_active[1] : 0});
}

template <class Syntax, class Header>
ResultCode walkMarking(Syntax& s, Header& h) {
  if (!h.isReference()) return ResultCode::Ok;
  if (!h.isIdrNalUnit()) return walkMember(s, h.marking);
  TRY(s.flag(h.no_output_of_prior_pics_flag, "DRPM: no_output_of_prior_pics_flag"));
  // No field of the header holds this bit; it is walked as a constant zero.
  return walkZeroBits(s, 1, "DRPM: long_term_reference_flag");
}

template <class Syntax, class Header>
ResultCode walkSliceQp(Syntax& s, Header& h) {
  const int initQp = h.getPps().pic_init_qp;
  // The range limits the resulting QP, not the difference as such: pic_init_qp + slice_qp_delta
  // stays between minus the luma bit depth offset and kMaxQp. With an offset of 0 and pic_init_qp
  // 26, the lowest delta is -26.
  return s.se(h.slice_qp_delta, {-h.getSps().getQpBdOffset(kLuma) - initQp, kMaxQp - initQp}, "SH: slice_qp_delta");
}

template <class Syntax, class Header>
ResultCode walkEntropyStart(Syntax& s, Header& h) {
  if (h.isCabac() && !h.isIntra()) TRY(s.ue(h.cabac_init_idc, {0, kMaxCabacInitIdc}, "SH: cabac_init_idc"));
  return walkSliceQp(s, h);
}

template <class Syntax, class Parameters>
ResultCode walkDeblocking(Syntax& s, Parameters& parameters, const NalUnitHeader& nal) {
  // For an AVC slice kFilterLuma (3) goes out as 0 and kFilterLumaInsideSlices (4) as 2, so the
  // luma restriction is lost on the way.
  int idc = nal.isAvcSlice() ? parameters.getAvcIdc() : parameters.disable_deblocking_filter_idc;
  const int lastIdc = nal.isAvcSlice() ? kFilterInsideSlices : kFilterLumaInsideSlices;
  TRY(s.ue(idc, supported(0, lastIdc), "SH: disable_deblocking_filter_idc"));
  // The sent range of -6 to 6 stands for held offsets of -12 to 12. Only even offsets survive the
  // trip: 5 is sent as 2 and arrives as 4.
  int alpha = parameters.alphaOffset >> 1;
  int beta = parameters.betaOffset >> 1;
  if (idc != kFilterNothing) {
    TRY(s.se(alpha, kFilterOffsetDiv2, "SH: slice_alpha_c0_offset_div2"));
    TRY(s.se(beta, kFilterOffsetDiv2, "SH: slice_beta_offset_div2"));
  }
  s.derive(parameters, DeblockingParameters{idc, 2 * alpha, 2 * beta});
  return ResultCode::Ok;
}

template <class Syntax, class Header>
ResultCode walkChangeCycle(Syntax& s, Header& h) {
  const SliceGroupParameters& groups = h.getPps().sliceGroups;
  if (!groups.isEvolving()) return ResultCode::Ok;
  // The number of map units divided by the change rate, rounded up. With 99 units and a rate of 10
  // this is 98 / 10 + 1 = 10, so the values 0 to 10 have to fit and take 4 bits.
  const int lastCycle = (h.getSps().getPicSizeInMapUnits() - 1) / (groups.slice_group_change_rate_minus1 + 1) + 1;
  return s.u(h.slice_group_change_cycle, bitsForValuesBelow(lastCycle + 1), "SH: slice_group_change_cycle");
}

template <class Syntax, class Header>
ResultCode walkBaseWindow(Syntax& s, Header& h) {
  const SeqParameterSet& sps = h.getSps();
  if (sps.extended_spatial_scalability != EssMode::None) {
    TRY(s.u(h.base_chroma_phase_x_plus1, 2, "SH: BaseChromaPhaseXPlus1"));
    TRY(s.u(h.base_chroma_phase_y_plus1, 2, "SH: BaseChromaPhaseYPlus1"));
  }
  if (sps.extended_spatial_scalability != EssMode::PerPicture) return ResultCode::Ok;
  const int verticalUnit = sps.frame_mbs_only_flag ? 1 : 2;
  return walkMember(s, h.scaledBaseOffsets, verticalUnit);
}

template <class Syntax, class Header>
ResultCode walkFieldCoincidenceFlags(Syntax& s, Header& h) {
  if (h.getSps().frame_mbs_only_flag)
    return s.flag(h.base_bot_field_coincided_flag, "SH: base_bot_field_coincided_flag");
  if (h.field_pic_flag) return ResultCode::Ok;
  return s.flag(h.base_frame_from_bot_field_coincided_flag, "SH: base_frame_from_bot_field_coincided_flag");
}

template <class Syntax, class Header>
ResultCode walkAvcSlice(Syntax& s, Header& h) {
  TRY(walkReferenceLists(s, h));
  TRY(walkWeights(s, h));
  TRY(walkMarking(s, h));
  TRY(walkEntropyStart(s, h));
  if (h.getPps().deblocking_filter_parameters_present_flag) TRY(walkDeblocking(s, h.deblocking, h));
  return walkChangeCycle(s, h);
}

template <class Syntax, class Header>
ResultCode walkScalableSlice(Syntax& s, Header& h, bool hasBaseId) {
  // If the flag is not sent, a header being read keeps the SPS value that adoptParameterSets put
  // there.
  if (h.getSps().avc_adaptive_rewrite_flag) TRY(s.flag(h.avc_rewrite_flag, "SH: AVC_rewrite_flag"));
  TRY(walkReferenceLists(s, h));
  // Clears the list 1 count that a reader took over from the PPS, which has no meaning outside B
  // slices.
  if (!h.isB()) s.derive(h.num_ref_idx_active[1], 0);
  if (hasBaseId) TRY(walkInterLayerPrediction(s, h));
  TRY(walkWeights(s, h));
  TRY(walkMarking(s, h));
  TRY(walkBaseMarking(s, h));
  TRY(walkEntropyStart(s, h));
  if (h.getPps().deblocking_filter_parameters_present_flag) TRY(walkDeblocking(s, h.deblocking, h));
  if (h.getSps().interlayer_deblocking_filter_control_present_flag) {
    TRY(walkDeblocking(s, h.interLayerDeblocking, h));
  }
  TRY(s.flag(h.constrained_intra_upsampling_flag, "SH: constrained_intra_upsampling_flag"));
  TRY(walkChangeCycle(s, h));
  TRY(walkBaseWindow(s, h));
  return walkFieldCoincidenceFlags(s, h);
}

// 0 stands for itself, and any other code for the next higher scale.
template <class Syntax, class Scale>
ResultCode walkReferenceScale(Syntax& s, Scale& scale, const char* element) {
  // Scale 2 is sent as 1 and scale 32 as 31, the largest code that 5 bits hold. On reading, 1
  // becomes 2 again and 31 becomes 32.
  int code = std::max(0, scale - 1);
  TRY(s.u(code, 5, element));
  s.derive(scale, code == 0 ? 0 : code + 1);
  return ResultCode::Ok;
}

template <class Syntax, class Header>
ResultCode walkAdaptiveReference(Syntax& s, Header& h) {
  TRY(s.flag(h.store_base_rep_flag, "SH: store_base_rep_flag"));
  TRY(s.flag(h.adaptive_ref_fgs_flag, "SH: adaptive_ref_fgs_flag"));
  if (!h.adaptive_ref_fgs_flag) return ResultCode::Ok;
  TRY(walkReferenceScale(s, h.max_diff_ref_scale_for_zero_base_block, "SH: max_diff_ref_scale_for_zero_base_block"));
  TRY(walkReferenceScale(s, h.max_diff_ref_scale_for_zero_base_coeff, "SH: max_diff_ref_scale_for_zero_base_coeff"));
  return s.flag(h.fgs_order_flag, "SH: fgs_order_flag");
}

template <class Syntax, class Header>
ResultCode walkVectorModeIndex(Syntax& s, Header& h) {
  const int modes = static_cast<int>(h.getSps().vectorModes.size());
  if (modes < 2) return ResultCode::Ok;
  if (modes > 2) return s.ue(h.vector_mode_index, {0, modes - 1}, "SH: vector_mode_index");
  // Two modes need a single bit, and it is inverted: 1 means index 0, and 0 means index 1.
  bool isFirst = h.vector_mode_index == 0;
  TRY(s.flag(isFirst, "SH: vector_mode_index"));
  s.derive(h.vector_mode_index, isFirst ? 0 : 1);
  return ResultCode::Ok;
}

template <class Syntax, class Header>
ResultCode walkRefinementSlice(Syntax& s, Header& h, bool firstFragment) {
  // Later fragments carry just the change cycle, so when they are read the fields below keep their
  // initial values.
  if (!firstFragment) return walkChangeCycle(s, h);
  TRY(walkSliceQp(s, h));
  TRY(walkChangeCycle(s, h));
  // The limit is what remains of the picture, so first_mb_in_slice must be final by now. From
  // address 90 in a picture of 99 macroblocks, at most 9 can follow.
  TRY(s.ue(h.num_mbs_in_slice, biased(1, h.getPicSizeInMbs() - h.first_mb_in_slice), "SH: num_mbs_in_slice_minus1"));
  TRY(s.flag(h.luma_chroma_sep_flag, "SH: luma_chroma_sep_flag"));
  if (h.use_base_prediction_flag) TRY(walkAdaptiveReference(s, h));
  TRY(s.flag(h.motion_refinement_flag, "SH: motion_refinement_flag"));
  return walkVectorModeIndex(s, h);
}

// Everything after pic_parameter_set_id. `nal` is the unit's header as it stands in the stream.
template <class Syntax, class Header>
ResultCode walkRemainder(Syntax& s, Header& h, const NalUnitHeader& nal, const SliceStart& start) {
  TRY(walkPictureIdentity(s, h));
  // isMbaffFrame depends on field_pic_flag, so the address can only be settled after
  // walkPictureIdentity. Pair 5 of an MBAFF frame gives address 10; otherwise the number already
  // is the address.
  s.derive(h.first_mb_in_slice, start.firstMb << h.isMbaffFrame());
  TRY(s.require(h.first_mb_in_slice < h.getPicSizeInMbs(), "SH: first_mb_in_slice"));
  if (h.isB()) TRY(s.flag(h.direct_spatial_mv_pred_flag, "SH: direct_spatial_mv_pred_flag"));
  if (h.isAvcSlice()) return walkAvcSlice(s, h);
  // The fragment order and layer_base_flag come from nal and not from h, because makeNalUnitHeader
  // may have changed them for writing while h keeps its own values.
  if (h.isRefinement()) return walkRefinementSlice(s, h, nal.fgs_frag_order == 0);
  return walkScalableSlice(s, h, !nal.layer_base_flag);
}

NalUnitHeader makeNalUnitHeader(const SliceHeader& header) {
  NalUnitHeader nal = header;
  // Worked out anew from the base layer fields, whatever the header holds. When it is set,
  // walkScalableSlice leaves out base_id and the prediction flags behind it.
  nal.layer_base_flag = !header.hasBaseLayer() && header.quality_level == 0;
  if (header.isRefinement() && !header.fgs_frag_flag) {  // a whole slice is its own last fragment
    nal.fgs_frag_flag = nal.fgs_last_frag_flag = true;
    // Order 0 makes walkRefinementSlice send the full set of elements.
    nal.fgs_frag_order = 0;
  }
  return nal;
}

}  // namespace

ResultCode SliceHeader::write(HeaderSyntaxWriter& writer) const {
  const NalUnitHeader nal = makeNalUnitHeader(*this);
  TRY(nal.write(writer));
  TRY(walkTl0PicIdx(writer, *this));
  // A prefix or suffix unit ends here and needs no parameter sets, whereas the code below
  // dereferences both.
  if (isPrefixOrSuffix()) return walkBaseMarking(writer, *this);

  SliceStart start{first_mb_in_slice >> isMbaffFrame(), static_cast<int>(slice_type), m_pcPps->pic_parameter_set_id};
  TRY(walkStart(writer, start, isAvcSlice()));
  return walkRemainder(writer, *this, nal, start);
}

// Old contents are cleared first and elements are stored as they arrive, so a failure leaves the
// header partly filled.
ResultCode SliceHeader::read(HeaderSyntaxReader& reader, const NalUnitHeader& nal, const ParameterSetStore& store) {
  *this = {};
  static_cast<NalUnitHeader&>(*this) = nal;
  // A starting value, which walkAdaptiveReference replaces if the stream sends the flag.
  store_base_rep_flag = use_base_prediction_flag;
  TRY(walkTl0PicIdx(reader, *this));
  if (isPrefixOrSuffix()) return walkBaseMarking(reader, *this);
  TRY(reader.require(isAvcSlice() || isScalableSlice(), "SH: layer of a prefix unit", ResultCode::Failure));

  SliceStart start;
  TRY(walkStart(reader, start, isAvcSlice()));
  // Has to be set before walkRemainder, which chooses its branch and the number of reference lists
  // by slice type.
  slice_type = static_cast<SliceType>(start.sliceType);
  SharedPps pps = store.getPps(start.ppsId);
  SharedSps sps = pps ? store.getSps(pps->seq_parameter_set_id) : nullptr;
  // A missing PPS leaves sps null too, so this one check covers both sets.
  TRY(reader.require(sps != nullptr, "SH: pic_parameter_set_id (no such parameter set)", ResultCode::Failure));
  adoptParameterSets(std::move(sps), std::move(pps));
  // The AVC syntax has no such element, so the value just copied from the SPS must not stand.
  if (isAvcSlice()) avc_rewrite_flag = false;

  TRY(walkRemainder(reader, *this, nal, start));
  // Comes last because the map depends on field_pic_flag and slice_group_change_cycle, both read
  // by walkRemainder.
  return reader.require(initSliceGroupMap() == ResultCode::Ok, "PPS: slice groups");
}

}  // namespace quarvel
