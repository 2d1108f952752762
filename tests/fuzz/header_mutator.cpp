/*
 * Rewrites the parameter sets and slice headers of a stream with a randomly chosen field changed,
 * and tells which units belong to an upper layer. mutateHeaders picks a unit, and perhaps all
 * others of its kind, then sends every unit in stream order through one Rewriter. That order
 * matters, because the Rewriter keeps two stores of parameter sets: the old one explains the bits
 * that come in, the new one governs the bits that go out. FieldChanger makes the random choices,
 * and the mutate overloads list the fields it may choose from.
 */
#include "tests/fuzz/header_mutator.h"

#include <array>
#include <random>

#include "decoder/bitstream/nal_unit_reader.h"
#include "encoder/bitstream/nal_unit_writer.h"

namespace quarvel {
namespace {

// Changes one of the fields that it is shown. Equal seeds choose alike.
class FieldChanger {
 public:
  explicit FieldChanger(unsigned seed) : m_cRandom(seed) {}

  template <class... Fields>
  void changeOneOf(Fields&... fields) {
    // The countdown reaches zero at exactly one argument. After that it wraps round to the largest
    // size_t, so no later field is touched. A field that is passed twice is twice as likely to be
    // chosen.
    size_t countdown = m_cRandom() % sizeof...(fields);
    ((countdown-- == 0 ? change(fields) : void()), ...);
  }

 private:
  int pick(int count) { return static_cast<int>(m_cRandom() % count); }

  void change(bool& flag) { flag = !flag; }
  // Half of the results are small numbers from 0 to the limit, the others lie near the old value.
  // With limit 4 a value of 10 becomes 0 to 4, or 6 to 14. The remainder by 1 << 20 comes first,
  // so that the sum cannot overflow however large the old value is.
  void change(int& value) {
    constexpr std::array kLimits = {2, 4, 4, 16, 64, 8192};
    const int limit = kLimits[pick(kLimits.size())];
    value = pick(2) ? pick(limit + 1) : value % (1 << 20) + pick(2 * limit + 1) - limit;
  }
  // The number may have no enumerator in the enum at hand. NalUnitType has its own overload below,
  // which wins over this template.
  template <class Enum>
  void change(Enum& value) requires std::is_enum_v<Enum> {
    value = static_cast<Enum>(pick(4));
  }
  void change(NalUnitType& type) { type = static_cast<NalUnitType>(std::array{1, 5, 20, 21}[pick(4)]); }
  void change(ScaledBaseOffsets& o) { changeOneOf(o.left, o.top, o.right, o.bottom); }
  void change(DeblockingParameters& d) { changeOneOf(d.disable_deblocking_filter_idc, d.alphaOffset, d.betaOffset); }
  void change(ReorderingCommands& list) { list.add(static_cast<ReorderingOperation>(pick(3)), pick(8)); }
  // The product is 0 at least half of the time, so operation 1 is the most frequent, while 2 to 6
  // come up now and then.
  void change(MarkingCommands& list) { list.add(static_cast<MarkingOperation>(1 + pick(2) * pick(6)), pick(8)); }
  void change(WeightedPredTable& table) {
    table.luma_log_weight_denom = pick(8);
    const int list = pick(2), refIdx = pick(2);
    // One weight varies over -128..127 and the other two sit at the ends of that range; the
    // offsets below do the same.
    table.setWeights(list, refIdx, {pick(256) - 128, 127, -128});
    table.setOffsets(list, refIdx, {pick(256) - 128, -128, 127});
  }
  void change(ToneMapSet& maps) {
    maps.luma = {ToneMapMode::Segments, 8 + pick(4), {{pick(10), pick(65536)}, {pick(10), pick(65536)}}};
    maps.chroma = {pick(2) ? ToneMapMode::SameAsLuma : ToneMapMode::None};
  }
  // The number of macroblocks stays, so that the slices still fill the picture.
  void change(SeqParameterSet& sps) {
    const int size = sps.getFrameSizeInMbs();
    const int width = 1 << pick(6);
    // Twice the width must divide the size, which keeps the new height even. 396 macroblocks can
    // become 2 x 198, but a width of 4 is refused since 396 % 8 is 4. An odd size such as 99 never
    // changes.
    if (size % (2 * width) != 0) return;
    sps.pic_width_in_mbs = width;
    sps.frame_height_in_mbs = size / width;
  }

  std::mt19937 m_cRandom;
};

// The changer is taken by value, here and in the overloads below, so the caller's generator does
// not advance. Each header of one type therefore gets the same choice of field and the same random
// numbers, which is what turns a change of several slices into one consistent change.
void mutate(SeqParameterSet& s, FieldChanger changer) {
  // The set itself stands first, twice, and leads to the overload that reshapes the picture: 2
  // chances in 28.
  changer.changeOneOf(s, s, s.level_idc, s.bit_depth_luma, s.bit_depth_chroma, s.seq_scaling_matrix_present_flag,
                      s.interlayer_deblocking_filter_control_present_flag, s.extended_spatial_scalability,
                      s.chroma_phase_x_plus1, s.chroma_phase_y_plus1, s.scaledBaseOffsets, s.scaledBaseOffsets,
                      s.fgs_info_present, s.fgs_cycle_aligned_fragment, s.avc_rewrite_flag, s.toneMaps,
                      s.log2_max_frame_num, s.pic_order_cnt_type, s.num_ref_frames,
                      s.gaps_in_frame_num_value_allowed_flag, s.frame_mbs_only_flag, s.mb_adaptive_frame_field_flag,
                      s.direct_8x8_inference_flag, s.four_tap_motion_compensation_y, s.rdco_block_sizes,
                      s.rdco_motion_compensation_y, s.rdco_motion_compensation_c, s.rdco_deblocking);
  // Switching the flag on must not leave the list of vector modes empty.
  if (s.fgs_info_present && s.vectorModes.empty()) s.vectorModes.emplace_back();
}

// The set's own pic_parameter_set_id is not among the fields. Rewriter::rewriteSlice finds the new
// set by the old id and uses it without a null check, so the id has to stay.
void mutate(PicParameterSet& p, FieldChanger changer) {
  changer.changeOneOf(p.seq_parameter_set_id, p.sliceGroups.num_slice_groups_minus1, p.sliceGroups.slice_group_map_type,
                      p.weighted_pred_flag, p.weighted_bipred_idc, p.pic_init_qp, p.chroma_qp_index_offset,
                      p.deblocking_filter_parameters_present_flag, p.constrained_intra_pred_flag,
                      p.redundant_pic_cnt_present_flag, p.transform_8x8_mode_flag, p.pic_scaling_matrix_present_flag,
                      p.second_chroma_qp_index_offset, p.toneMaps);
}

// Runs after the header has been given its new parameter sets, so the change is made on top of
// them.
void mutate(SliceHeader& h, FieldChanger changer) {
  changer.changeOneOf(
      h.nal_ref_idc, h.nal_unit_type, h.temporal_level, h.dependency_id, h.quality_level, h.use_base_prediction_flag,
      h.discardable_flag, h.first_mb_in_slice, h.slice_type, h.frame_num, h.field_pic_flag, h.bottom_field_flag,
      h.pic_order_cnt_lsb, h.delta_pic_order_cnt_bottom, h.redundant_pic_cnt, h.direct_spatial_mv_pred_flag,
      h.num_ref_idx_active[0], h.num_ref_idx_active[1], h.reordering[0], h.reordering[1], h.base_pred_weight_table_flag,
      h.weights, h.marking, h.baseMarking, h.slice_qp_delta, h.deblocking, h.interLayerDeblocking, h.baseLayerId,
      h.baseQualityLevel, h.avc_rewrite_flag, h.adaptive_prediction_flag, h.intra_bl_only_flag,
      h.default_base_mode_flag, h.adaptive_motion_prediction_flag, h.adaptive_residual_prediction_flag,
      h.constrained_intra_upsampling_flag, h.base_chroma_phase_x_plus1, h.base_chroma_phase_y_plus1,
      h.scaledBaseOffsets, h.scaledBaseOffsets, h.base_frame_from_bot_field_coincided_flag,
      h.base_bot_field_coincided_flag, h.num_mbs_in_slice, h.luma_chroma_sep_flag, h.store_base_rep_flag,
      h.adaptive_ref_fgs_flag, h.max_diff_ref_scale_for_zero_base_block, h.motion_refinement_flag);
}

// Reads units with the stream's old parameter sets and writes them with the new ones.
class Rewriter {
 public:
  explicit Rewriter(unsigned seed) : m_cChanger(seed) {}

  // Leaves a unit as it is when it cannot be read or written.
  ResultCode rewrite(ByteBuffer& bytes, bool change) {
    // The buffer is replaced in the last step only. Every TRY before it can leave early, and the
    // unit then keeps its old bytes.
    NalUnit unit;
    TRY(readNalUnit(bytes, unit));
    BitReadBuffer bits = unit.getBits();
    HeaderSyntaxReader reader(bits);
    switch (unit.header.nal_unit_type) {
      case NalUnitType::Sps:
        TRY(rewriteSet(reader, change, &ParameterSetStore::storeSps, &NalUnitWriter::writeSps));
        break;
      case NalUnitType::Pps:
        TRY(rewriteSet(reader, change, &ParameterSetStore::storePps, &NalUnitWriter::writePps));
        break;
      // Every other type is tried as a slice; if its header cannot be read, the unit stays as it
      // was.
      default: TRY(rewriteSlice(reader, unit.header, change));
    }
    bytes = m_cWriter.closeNalUnit();
    return ResultCode::Ok;
  }

 private:
  template <class Set, class Store>
  ResultCode rewriteSet(HeaderSyntaxReader& reader, bool change, Store store,
                        ResultCode (NalUnitWriter::*write)(const Set&)) {
    Set set;
    // The unchanged set goes into both stores before anything can fail in writing. If the changed
    // set cannot be written, the old bytes stay in the stream and the new store still agrees with
    // them. Only a set that was written replaces it there.
    TRY(set.read(reader));
    (m_cOldSets.*store)(set);
    (m_cNewSets.*store)(set);
    if (change) mutate(set, m_cChanger);
    TRY((m_cWriter.*write)(set));
    (m_cNewSets.*store)(set);
    return ResultCode::Ok;
  }

  ResultCode rewriteSlice(HeaderSyntaxReader& reader, const NalUnitHeader& nal, bool change) {
    SliceHeader header;
    // Which elements a slice header holds, and how long they are, depends on the parameter sets it
    // was coded with, hence the old store.
    TRY(header.read(reader, nal, m_cOldSets));
    if (nal.isPrefixOrSuffix()) return ResultCode::Unavailable;
    const SharedPps pps = m_cNewSets.getPps(header.getPps().pic_parameter_set_id);
    const SharedSps sps = m_cNewSets.getSps(pps->seq_parameter_set_id);
    // A changed PPS may refer to an SPS that has not been seen.
    if (!sps) return ResultCode::Unavailable;
    header.setParameterSets(sps, pps);
    if (change) mutate(header, m_cChanger);
    TRY(m_cWriter.writeSliceHeader(header));

    BitReadBuffer& data = reader.getBits();
    // CABAC slice data begins on a byte boundary, and the new header may differ in length. The old
    // padding is skipped and new padding written: if the old header ends at bit 43 and the new one
    // at bit 45, 5 bits are skipped and 3 ones are added.
    if (header.isCabac() && !header.isRefinement()) {
      data.skipToByteBoundary();
      m_cWriter.getBitWriter().alignWithOnes();
    }
    while (data.hasMoreRbspData()) {
      // The count stays below the number of bits left, so the last bit is not copied as slice
      // data. With 70 bits left the first steps take 32, 32 and 5.
      const int count = static_cast<int>(std::min<int64_t>(32, data.getBitsLeft() - 1));
      m_cWriter.getBitWriter().writeBits(data.get(count), count);
    }
    return ResultCode::Ok;
  }

  FieldChanger m_cChanger;
  ParameterSetStore m_cOldSets;
  ParameterSetStore m_cNewSets;
  NalUnitWriter m_cWriter;
};

// Equal for the slices of one layer, and for the parameter sets of one type.
int getKind(ByteRange bytes) {
  NalUnit unit;
  if (readNalUnit(bytes, unit) != ResultCode::Ok) return 0;
  const NalUnitHeader& nal = unit.header;
  // Units other than slices get the negated type and slices get numbers from 1 up, so the two
  // cannot meet. An unreadable unit counts as 0.
  if (!nal.isAvcSlice() && !nal.isScalableSlice()) return -static_cast<int>(nal.nal_unit_type);
  return 1 + nal.dependency_id * (kMaxQualityLevel + 1) + nal.quality_level;
}

}  // namespace

// There must be at least one unit, as the choice below is a remainder by their number.
void mutateHeaders(std::vector<ByteBuffer>& units, unsigned seed) {
  constexpr size_t kOpeningUnits = 7;  // where the parameter sets usually are
  std::mt19937 random(seed);
  const size_t chosen = random() % (random() % 2 ? units.size() : std::min(units.size(), kOpeningUnits));
  const bool allOfItsKind = random() % 3 == 0;
  // Taken before the loop, which replaces the chosen unit's bytes.
  const int kind = getKind(units[chosen]);
  Rewriter rewriter(random());
  // Unchanged units are rewritten too: the Rewriter has to learn their parameter sets, and a slice
  // must follow the syntax of a set that was changed before it. A failure is ignored, as the unit
  // is then still whole.
  for (size_t i = 0; i < units.size(); ++i) {
    static_cast<void>(rewriter.rewrite(units[i], i == chosen || (allOfItsKind && getKind(units[i]) == kind)));
  }
}

bool belongsToUpperLayer(ByteRange bytes) {
  NalUnit unit;
  if (readNalUnit(bytes, unit) != ResultCode::Ok) return false;
  BitReadBuffer bits = unit.getBits();
  if (unit.header.nal_unit_type == NalUnitType::Sps) {
    // In an SPS the profile, the constraint flags and the level take 8 bits each ahead of the id.
    // A PPS has its own id there, which getUe passes over below.
    bits.skip(24);
  } else if (unit.header.nal_unit_type == NalUnitType::Pps) {
    bits.getUe();
  } else {
    return unit.header.dependency_id > 0;
  }
  return bits.getUe() > 0;  // seq_parameter_set_id
}

}  // namespace quarvel
