/*
 * Builds slice headers field by field, writes them to bits, reads them back and compares, and
 * checks the values derived from a header. The fixture stores its parameter sets when makeHeader
 * runs, and read looks them up in the same store, so a test changes m_cSps and m_cPps first and
 * makes its header afterwards. Two tests pin exact bits and one feeds hand-written bits to the
 * reader, because a round trip alone would miss a mistake that writer and reader share. The other
 * tests hand headers or parameters straight to the position, picture order count and slice group
 * code.
 */
#include "common/syntax/slice_header.h"

#include <array>

#include "common/syntax/poc_state.h"
#include "tests/common/syntax/bit_strings.h"

namespace quarvel {
namespace {

class SliceHeaderTest : public testing::Test {
 protected:
  // Storing both parameter sets is a side effect that outlasts the call. read needs the sets to be
  // in m_cStore, and one test calls this function for that effect alone.
  SliceHeader makeHeader(NalUnitType type, SliceType sliceType) {
    SliceHeader header(m_cStore.storeSps(m_cSps), m_cStore.storePps(m_cPps));
    header.nal_ref_idc = 3;
    header.nal_unit_type = type;
    header.slice_type = sliceType;
    header.fgs_last_frag_flag = false;
    // Layer 2 leaves layers 0 and 1 free to serve as the base. A slice that names its own layer as
    // base is refused, as the last row of RefusesValuesOutOfRange shows.
    header.dependency_id = header.isScalableSlice() ? 2 : 0;
    return header;
  }

  ResultCode read(std::string_view bits, SliceHeader& header, bool cut = false) const {
    const auto readHeader = [&](HeaderSyntaxReader& reader, const NalUnitHeader& nal) {
      return header.read(reader, nal, m_cStore);
    };
    return readUnit(bits, readHeader, cut);
  }

  // Equality of the whole header is what catches a lost field: a value that the writer leaves out
  // cannot come back from the bits. A test therefore sets only fields that this kind of slice
  // really sends.
  void expectRoundTrip(const SliceHeader& header) const {
    const std::string bits = writtenBits(header);
    SliceHeader copy;
    ASSERT_EQ(read(bits, copy), ResultCode::Ok);
    EXPECT_TRUE(copy == header);
    // The first half of the bits must not pass for a complete header. The failed read may leave
    // copy partly filled, so nothing looks at it afterwards.
    EXPECT_NE(read(bits.substr(0, bits.size() / 2), copy, true), ResultCode::Ok);
  }

  SeqParameterSet m_cSps{.pic_width_in_mbs = 4, .frame_height_in_mbs = 6};
  PicParameterSet m_cPps;
  ParameterSetStore m_cStore;
};

TEST_F(SliceHeaderTest, AvcSliceMatchesBitsWorkedByHand) {
  m_cSps.frame_mbs_only_flag = false;
  m_cSps.mb_adaptive_frame_field_flag = true;
  m_cPps.deblocking_filter_parameters_present_flag = true;
  SliceHeader header = makeHeader(NalUnitType::Slice, SliceType::P);
  // With frame/field adaptive pairs the syntax carries the address of the pair, not of the
  // macroblock: 22 / 2 = 11, which as an Exp-Golomb code is 0001100. An odd address could not be
  // expressed.
  header.first_mb_in_slice = 22;
  header.frame_num = 5;
  header.pic_order_cnt_lsb = 6;
  header.num_ref_idx_active[0] = 2;
  // The stored value is the difference minus one, just as it is sent: 2 goes out as 011 and stands
  // for a step of 3 picture numbers. The same holds for the unmarking value 3 below, sent as
  // 00100.
  header.reordering[0].add(ReorderingOperation::Subtract, 2);
  header.marking.add(MarkingOperation::UnmarkShortTerm, 3);
  header.slice_qp_delta = -1;
  // Both filter offsets are sent halved, as signed codes: 2 becomes +1, or 010, and -4 becomes -2,
  // or 00101.
  header.deblocking = {4, 2, -4};
  EXPECT_EQ(writtenBits(header), withoutBlanks("01100001 0001100 1 1 0101 0 0110  1 010  1 1 011 00100"
                                               "1 010 00100 1  011  011 010 00101"));
}

// The third byte packs temporal level 2, dependency layer 2 and quality level 0 as 010 010 00.
// Base layer 1 and base quality 2 share one code number, 16 * 1 + 4 * 2 = 24, which is written
// 000011001.
TEST_F(SliceHeaderTest, ScalableSliceMatchesBitsWorkedByHand) {
  SliceHeader header = makeHeader(NalUnitType::ScalableSlice, SliceType::I);
  header.priority_id = 5;
  header.temporal_level = 2;
  header.use_base_prediction_flag = true;
  header.baseLayerId = 1;
  header.baseQualityLevel = 2;
  header.intra_bl_only_flag = true;
  EXPECT_EQ(writtenBits(header), withoutBlanks("01110100 00000101 01001000 01000000"
                                               "1 011 1 0000 0000  000011001 0 1  0 0  1  0  0"));
}

TEST_F(SliceHeaderTest, SlicesWithEveryOptionReadBackEqual) {
  m_cSps.interlayer_deblocking_filter_control_present_flag = true;
  m_cSps.extended_spatial_scalability = EssMode::PerPicture;
  m_cSps.frame_mbs_only_flag = false;
  m_cSps.pic_order_cnt_type = 1;
  // Each optional part of the slice header that the picture parameter set can switch on is wanted
  // here, so that a reader and a writer that disagree on the order of two parts get out of step.
  m_cPps = {.entropy_coding_mode_flag = true,
            .pic_order_present_flag = true,
            .sliceGroups = {1, SliceGroupMapType::BoxOut},
            .weighted_bipred_idc = kExplicitBipredWeights,
            .deblocking_filter_parameters_present_flag = true,
            .redundant_pic_cnt_present_flag = true};
  SliceHeader header = makeHeader(NalUnitType::Slice, SliceType::B);
  header.delta_pic_order_cnt = {-7, 1};
  header.redundant_pic_cnt = 1;
  header.num_ref_idx_active_override_flag = true;
  header.num_ref_idx_active = {2, 1};
  header.reordering[1].add(ReorderingOperation::Add, 0);
  // -128 and 127 are the ends of the signed 8-bit range for weights and offsets, so a narrower
  // code or a wrong sign would show.
  header.weights.setWeights(0, 1, {-128, 32, 32});
  header.weights.setOffsets(0, 1, {127, 0, 0});
  // A counter that starts at 37 takes the place of a random source, which keeps the table the same
  // on every run.
  header.weights.randomize(1, 1, [next = 37]() mutable { return next++; });
  // With the long-term assignment that follows, the list has 66 commands, so a fixed limit of 64
  // in the container or in the reader would make the round trip fail.
  for (int i = 0; i < 65; ++i) header.marking.add(MarkingOperation::UnmarkShortTerm, i);
  header.marking.add(MarkingOperation::AssignLongTerm, 1, 2);
  header.cabac_init_idc = 2;
  header.deblocking = {2, -12, 12};
  header.slice_group_change_cycle = 12;
  expectRoundTrip(header);

  // The same header goes on as a scalable slice. What was set for the AVC slice stays set, so the
  // shared fields are tested together with those of the extension.
  header.nal_unit_type = NalUnitType::ScalableSlice;
  header.dependency_id = 1;
  header.layer_base_flag = false;
  header.baseLayerId = 0;
  header.tl0_pic_idx_present_flag = true;
  header.tl0_pic_idx = 200;
  header.use_base_prediction_flag = header.store_base_rep_flag = true;
  header.baseMarking.add(MarkingOperation::UnmarkShortTerm, 4);
  header.default_base_mode_flag = header.adaptive_motion_prediction_flag = false;
  header.default_motion_prediction_flag = true;
  header.interLayerDeblocking = {4, 2, 0};
  header.scaledBaseOffsets = {-1, -6, 3, 4};
  header.base_frame_from_bot_field_coincided_flag = true;
  expectRoundTrip(header);

  // Without adaptive prediction the flag is not sent, so the table has to be.
  const std::string bits = writtenBits(header);
  header.base_pred_weight_table_flag = true;
  // The flag must not change a bit: the reader would have no way to learn that the table was left
  // out.
  EXPECT_EQ(writtenBits(header), bits);
}

TEST_F(SliceHeaderTest, RefinementAndPrefixUnitsReadBackEqual) {
  m_cSps.avc_adaptive_rewrite_flag = true;
  // Two entries make index 1, used further down, a valid vector mode.
  m_cSps.vectorModes.resize(2);
  SliceHeader header = makeHeader(NalUnitType::ScalableSlice, SliceType::Refinement);
  header.quality_level = 1;
  header.layer_base_flag = false;
  header.fgs_frag_flag = true;
  header.fgs_frag_order = 1;
  expectRoundTrip(header);

  // Fragment 0 carries more syntax than the later fragments, so the fields below are set only now.
  // In the round above, with fragment order 1, they would have been lost and the comparison would
  // fail.
  header.fgs_frag_order = 0;
  header.num_mbs_in_slice = 24;
  header.use_base_prediction_flag = header.adaptive_ref_fgs_flag = header.motion_refinement_flag = true;
  header.max_diff_ref_scale_for_zero_base_block = 32;
  header.vector_mode_index = 1;
  expectRoundTrip(header);

  // A prefix unit is built without makeHeader, because this round trip needs no parameter sets.
  SliceHeader prefix;
  prefix.nal_ref_idc = 2;
  prefix.nal_unit_type = NalUnitType::Prefix;
  prefix.use_base_prediction_flag = prefix.store_base_rep_flag = prefix.tl0_pic_idx_present_flag = true;
  // 0x80 needs the top bit of the byte, so an index that passes through a signed 8-bit type would
  // come back changed.
  prefix.tl0_pic_idx = 0x80;
  prefix.baseMarking.add(MarkingOperation::UnmarkShortTerm, 1);
  expectRoundTrip(prefix);
}

TEST_F(SliceHeaderTest, RefusesValuesOutOfRange) {
  // Only the stored parameter sets matter here; the header itself is dropped. Without this call
  // even the valid rows would fail, for want of a picture parameter set.
  makeHeader(NalUnitType::Slice, SliceType::P);
  // A unit of type 20 with nal_ref_idc 0, dependency layer 1 and quality level 0.
  const std::string layer1 = "00010100 00000000 00000100 00000000";
  // The first row and the first layer1 row are valid and show that the others fail for their one
  // changed value. The picture has 4 * 6 = 24 macroblocks, so 23 is the last address. One active
  // reference permits one reordering command, not two. The QP row sends code number 51, a delta of
  // +26, and 26 + 26 = 52 is one above the limit. In the last row code number 16 means base layer
  // 1, the slice's own layer.
  const std::pair<std::string, ResultCode> cases[] = {
      {"00000001 1 00110 1 0000 0000 0 0 1", ResultCode::Ok},
      {"00000001 000011001 1 1 0000 0000 0 0 1", ResultCode::InvalidValue},      // macroblock 24
      {"00000001 1 00100 1 0000 0000 0 0 1", ResultCode::InvalidValue},          // an SP slice
      {"00000001 1 1 010 0000 0000 0 0 1", ResultCode::Failure},                 // an unknown PPS
      {"00000001 1 1 1 0000 0000 1 00000100001 0 1", ResultCode::InvalidValue},  // 33 references
      {"00000001 1 1 1 0000 0000 0 1 11 11 00100 1", ResultCode::InvalidValue},  // too much reordering
      {"00000001 1 1 1 0000 0000 0 0 00000110100", ResultCode::InvalidValue},    // QP 52
      {"00100101 1 011 1 0101 1 0000 0 0 1", ResultCode::Failure},               // an IDR slice with frame_num 5
      {"00100101 1 011 1 0000 1 0000 0 1 1", ResultCode::Failure},               // a long-term reference
      {layer1 + "1 011 1 0000 0000 1 0 1 1 0 0", ResultCode::Ok},
      {layer1 + "1 011 1 0000 0000 000010001 0 1 1 0 0", ResultCode::InvalidValue},  // its own base
  };
  for (const auto& [bits, expected] : cases) {
    SliceHeader header;
    EXPECT_EQ(read(bits, header), expected) << bits;
  }
}

TEST_F(SliceHeaderTest, DerivesPositionsAndScaleFactors) {
  m_cSps.mb_adaptive_frame_field_flag = true;
  SliceHeader header = makeHeader(NalUnitType::Slice, SliceType::B);
  // In a picture four macroblocks wide, address 5 is the lower macroblock of pair 2, so it lies in
  // column 2 of row 1.
  EXPECT_EQ(header.getMbIndex(5), 1 * 4 + 2);
  header.setPoc(PicStructure::TopField, 4);
  header.setPoc(PicStructure::BottomField, 2);
  // The current field has order count 4, halfway between 0 and 8, which gives half of 256.
  EXPECT_EQ(header.getDistScaleFactor(PicStructure::TopField, 8, 0), 128);
  // A frame counts as the smaller of its fields, here 2. With tb = 2 - 0 = 2 and td = -3 - 0 = -3,
  // tx is (16384 + 1) / -3 = -5461, and (2 * -5461 + 32) >> 6 is -171. The shift rounds down; a
  // division would give -170.
  EXPECT_EQ(header.getDistScaleFactor(PicStructure::Frame, 0, -3), -171);
  // Equal order counts would divide by zero. The result 1024 lies just above the clipping range of
  // -1024 to 1023, so it cannot be mistaken for a computed factor.
  EXPECT_EQ(header.getDistScaleFactor(PicStructure::Frame, 7, 7), 1024);
}

TEST_F(SliceHeaderTest, CountsPictureOrderOfEveryType) {
  struct Step {
    int frameNum;
    int lsb;
    bool reference;
  };
  // frame_num and the lsb both wrap at 16. Type 0 gives 16 + 2 = 18 in the fifth step, because lsb
  // 2 is more than half a cycle below the previous reference's 14. That picture is no reference,
  // so the sixth step is again compared with 14.
  const Step steps[] = {{0, 6, true}, {1, 8, true}, {2, 4, false}, {15, 14, true}, {0, 2, false}, {0, 4, true}};
  const std::vector<int> expected[] = {{6, 8, 4, 14, 18, 20}, {0, 4, 3, 46, 45, 48}, {0, 2, 3, 30, 31, 32}};
  // For type 1 a cycle of two frames adds 4 + 2 = 6. Frame 15 has seven full cycles behind it and
  // the first offset of the next, 7 * 6 + 4 = 46. The non-reference picture after the wrap counts
  // as frame 16 - 1 = 15 and adds -1, which gives 45.
  m_cSps.offset_for_ref_frame = {4, 2};
  m_cSps.offset_for_non_ref_pic = -1;
  for (int type = 0; type < 3; ++type) {
    m_cSps.pic_order_cnt_type = type;
    // The state runs through all steps of one type, since each count depends on the pictures
    // before it. A new type starts from a new state.
    PocState state;
    std::vector<int> counts;
    for (const Step& step : steps) {
      SliceHeader header = makeHeader(counts.empty() ? NalUnitType::IdrSlice : NalUnitType::Slice, SliceType::I);
      header.setIdrPicture(counts.empty());
      header.frame_num = step.frameNum;
      header.pic_order_cnt_lsb = step.lsb;
      header.nal_ref_idc = step.reference;
      ASSERT_EQ(state.derivePoc(header), ResultCode::Ok);
      counts.push_back(header.getPoc());
    }
    EXPECT_EQ(counts, expected[type]) << "type " << type;
  }
}

// Bottom field first, an IDR frame has its bottom field at 0 and its top field at 1; the next reference frame is
// compared with the IDR picture's own lsb.
TEST_F(SliceHeaderTest, CountsAnIdrPictureFromItsOwnSyntax) {
  struct Case {
    int type;
    std::array<int, 2> idrFields;
    std::array<int, 2> nextFields;
  };
  // For type 0 the second picture has lsb 9, so its fields are at 9 and 9 - 1 = 8. For type 1 they
  // are at 2 + 1 = 3 and 3 - 1 = 2. Type 2 ignores the deltas and gives both fields 2 * frame_num.
  const Case cases[] = {{0, {1, 0}, {9, 8}}, {1, {1, 0}, {3, 2}}, {2, {0, 0}, {2, 2}}};
  m_cSps.offset_for_ref_frame = {2};
  m_cSps.offset_for_top_to_bottom_field = -1;
  for (const Case& c : cases) {
    m_cSps.pic_order_cnt_type = c.type;
    PocState state;
    for (const int frameNum : {0, 1}) {
      SliceHeader header = makeHeader(frameNum == 0 ? NalUnitType::IdrSlice : NalUnitType::Slice, SliceType::I);
      header.setIdrPicture(frameNum == 0);
      header.frame_num = frameNum;
      header.pic_order_cnt_lsb = 8 * frameNum + 1;
      header.delta_pic_order_cnt_bottom = -1;
      header.delta_pic_order_cnt = {1, 0};
      ASSERT_EQ(state.derivePoc(header), ResultCode::Ok);
      const std::array<int, 2> fields = {header.getPoc(PicStructure::TopField),
                                         header.getPoc(PicStructure::BottomField)};
      EXPECT_EQ(fields, frameNum == 0 ? c.idrFields : c.nextFields) << "type " << c.type << ", frame_num " << frameNum;
    }
  }
}

TEST_F(SliceHeaderTest, MapsSliceGroups) {
  using Type = SliceGroupMapType;
  m_cSps.frame_height_in_mbs = 3;
  // Digit n of a string is the group of macroblock n, in rows of four. Interleaved run lengths are
  // stored minus one, so {0, 3} means runs of 1 and 4. Where foreground rectangles overlap, as at
  // macroblock 5, the lower group wins. The changing types give five macroblocks to group 0, or to
  // the far end when the direction is reversed.
  const std::pair<SliceGroupParameters, std::string> cases[] = {
      {{1, Type::Interleaved, {0, 3}}, "0111 1011 1101"},
      {{1, Type::Dispersed}, "0101 1010 0101"},
      {{2, Type::Foreground, {}, {5, 0}, {6, 5}}, "1122 1002 2222"},
      {{1, Type::BoxOut}, "1000 1001 1111"},
      {{1, Type::BoxOut, {}, {}, {}, true}, "1101 1001 1001"},
      {{1, Type::RasterScan, {}, {}, {}, true}, "1111 1110 0000"},
      {{1, Type::Wipe}, "0011 0011 0111"},
      {{1, Type::Foreground, {}, {0}, {12}}, ""},
      {{1, Type::Explicit, {}, {}, {}, false, 0, {0, 1}}, ""},
      {{1, Type{7}}, ""},
  };
  for (const auto& [parameters, expected] : cases) {
    SliceGroupMap map;
    std::string groups;
    if (map.init(m_cSps, parameters, false, 5) == ResultCode::Ok) {
      // A macroblock that no group's walk reaches keeps its question mark and fails the
      // comparison. When init refuses the parameters, the string stays empty instead.
      groups.assign(12, '?');
      for (int group = 0; group < map.getNumSliceGroups(); ++group) {
        for (int mb = map.getFirstMbInSliceGroup(group); mb != kNoMb; mb = map.getNextMbAddress(mb)) {
          groups[mb] = static_cast<char>('0' + group);
        }
      }
    }
    EXPECT_EQ(groups, withoutBlanks(expected));
  }

  SliceGroupMap map;
  // Group 0 of the interleaved map holds macroblocks 0, 5 and 10; group 1 holds the rest. The
  // macroblock before 6 in group 1 is therefore 4. The n-th step counts the start as the first, so
  // 2 leads from 0 to 5, and a count beyond the group stops at its last macroblock, 10.
  ASSERT_EQ(map.init(m_cSps, cases[0].first, false, 0), ResultCode::Ok);
  EXPECT_EQ(map.getMbCountOfSliceGroup(0), 3);
  EXPECT_EQ(map.getPreviousMbAddress(6), 4);
  EXPECT_EQ(map.getNthNextMbAddress(0, 2), 5);
  EXPECT_EQ(map.getNthNextMbAddress(0, 9), 10);
}

}  // namespace
}  // namespace quarvel
