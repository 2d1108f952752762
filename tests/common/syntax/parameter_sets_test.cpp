/*
 * Tests parameter sets, scaling lists, tone maps and level limits against values worked out by
 * hand. The bit tests share two helpers: readSet() parses a string of bits as a unit, and
 * expectRoundTrip() writes a set, reads it back, then reads it again cut at each length. A round
 * trip would accept the same mistake in writer and reader, so some tests also spell out the coded
 * bits. The tests of fallback and of tone map overrides instead store a sequence and a picture set
 * and ask a SliceHeader which values apply.
 */
#include <numeric>

#include "common/syntax/slice_header.h"
#include "tests/common/syntax/bit_strings.h"

namespace quarvel {
namespace {

// The strings begin with the NAL unit header, which readUnit() has parsed by the time it calls
// back, so read() starts at the first element of the set.
template <class Set>
ResultCode readSet(std::string_view bits, Set& set, bool cut = false) {
  return readUnit(
      bits, [&](HeaderSyntaxReader& reader, const NalUnitHeader&) { return set.read(reader); }, cut);
}

// Also cuts the unit at every bit, which may only fail or lose the optional tail.
template <class Set>
void expectRoundTrip(const Set& set) {
  const std::string bits = writtenBits(set);
  Set copy;
  // ASSERT_EQ returns from this helper alone, so a test with several round trips goes on to its
  // next one after a failure.
  ASSERT_EQ(readSet(bits, copy), ResultCode::Ok);
  EXPECT_TRUE(copy == set);
  // readUnit() adds a stop bit to each part and, as the unit is cut, accepts bits left over. With
  // 24 bits or fewer, the header and at most two bytes, a part must be refused. A longer one may
  // also succeed, and its contents are not compared.
  for (size_t length = 0; length < bits.size(); ++length) {
    Set part;
    const ResultCode result = readSet(bits.substr(0, length), part, true);
    EXPECT_TRUE(result != ResultCode::Ok || length > 24) << length;
  }
}

// Lists 1, 2, 4, 5 and 6 stay absent on purpose: the fallback test below depends on which ones are
// missing.
ScalingListSet makeScalingLists() {
  ScalingListSet set;
  set.lists[0].scaling_list_present_flag = true;  // every value is sent
  std::iota(set.lists[0].values.begin(), set.lists[0].values.begin() + 16, 200);
  set.lists[3] = {.scaling_list_present_flag = true, .useDefault = true};
  set.lists[7].scaling_list_present_flag = true;  // ends in a run
  set.lists[7].values.fill(9);
  // The coded difference wraps modulo 256: going from 9 to 255 is 246, outside -128..127, so it is
  // sent as -10.
  set.lists[7].values[8] = 255;
  return set;
}

// Luma has 16 entries rising from 0 towards 100, then 128 entries whose unsigned rise of 65516
// wraps to end at 100 + 65516 - 65536 = 80. That covers 144 of the 256 entries, and the rest hold
// the 80.
ToneMapSet makeToneMaps(ToneMapMode chromaMode) {
  ToneMapSet maps{.luma = {ToneMapMode::Segments, 8, {{4, 100}, {7, 65536 - 20}}}, .chroma = {chromaMode}};
  maps.luma.fillFromSegments();
  // The luma table must be filled before this line, which copies it as an explicit chroma table
  // without segments.
  if (chromaMode == ToneMapMode::Table) maps.chroma = {chromaMode, 8, {}, maps.luma.table};
  return maps;
}

TEST(SeqParameterSet, MatchesBitsWorkedByHand) {
  SeqParameterSet sps{.level_idc = 30, .seq_parameter_set_id = 1, .bit_depth_luma = 10, .fgs_info_present = true};
  // The three lengths add up to 16, the number of coefficients of a 4x4 block.
  sps.vectorModes = {{.fgs_coding_mode = true, .vectorLength = 3, .vector = {4, 4, 8}}};
  sps.num_ref_frames = 2;
  sps.pic_width_in_mbs = 2;
  // Without frame_mbs_only_flag the height is sent in pairs of macroblock rows: 18 / 2 - 1 = 8 is
  // coded as 0001001. The width gives 2 - 1 = 1, coded as 010.
  sps.frame_height_in_mbs = 18;
  sps.frame_mbs_only_flag = false;
  sps.four_tap_motion_compensation_y = true;
  EXPECT_EQ(writtenBits(sps), withoutBlanks("0 11 00111 01010011 0000 0000 00011110 010"  // identity
                                            "010 011 1 0 0"                               // depths
                                            "0 00 00 01  1 0 1 1 0111 011 11  0  0"       // scalable part
                                            "1 1 1 011 0  010 0001001 0 0 0 0 0  1"));
  expectRoundTrip(sps);
}

TEST(SeqParameterSet, ReadsBackEqual) {
  const SeqParameterSet plain{.profile_idc = Profile::Main, .pic_width_in_mbs = 11, .frame_height_in_mbs = 9};
  expectRoundTrip(plain);

  // One set is changed step by step from here on, so each round trip also carries what the earlier
  // steps left in place.
  SeqParameterSet sps = plain;
  sps.profile_idc = Profile::Scalable;
  sps.pic_order_cnt_type = 1;  // with an empty cycle
  sps.avc_rewrite_flag = sps.avc_adaptive_rewrite_flag = true;
  expectRoundTrip(sps);

  sps.avc_rewrite_flag = sps.avc_adaptive_rewrite_flag = false;
  // pic_order_cnt_type is still 1, so these offsets are sent. INT_MAX gives a very long signed
  // code: 31 zeros and then 32 bits.
  sps.offset_for_ref_frame = {-3, INT_MAX};
  sps.seq_scaling_matrix_present_flag = true;
  sps.scalingLists = makeScalingLists();
  sps.extended_spatial_scalability = EssMode::PerSequence;
  sps.scaledBaseOffsets = {1, -2, 3, 4};
  sps.fgs_info_present = true;
  sps.vectorModes = {{.groupingSize = 5}, {.fgs_coding_mode = true, .vector = {1, 3, 20}}};
  // These lengths add up to 24 and vectorLength is not set, unlike in the test above, so the mode
  // is normalised before it is written and compared.
  sps.vectorModes[1].normalize();
  sps.toneMaps = makeToneMaps(ToneMapMode::Table);
  sps.rdco_deblocking = true;
  expectRoundTrip(sps);
}

TEST(SeqParameterSet, RefusesWhatItCannotDecode) {
  // The unit header, profile_idc 100, no constraint flags, level_idc 30 and set id 0. The rows go
  // on from chroma_format_idc.
  const std::string high = "01100111 01100100 00000000 00011110 1";
  // The first row is accepted, and the next five change one element of it. 0001000 is 7, for 8 + 7
  // = 15 bits; 0001110 is 13, for an lsb of 13 + 4 = 17 bits; the long code is 1022, for a width
  // of 1023 macroblocks. In the row of 40 zeros the prefix is longer than that of any 32-bit code,
  // and OutOfBits is expected although 60 bits follow.
  const std::pair<std::string, ResultCode> cases[] = {
      {high + "010 1 1 0 0  1 1 1 010 0  1 1 1 1 0 0", ResultCode::Ok},
      {high + "011 1 1 0 0  1 1 1 010 0  1 1 1 1 0 0", ResultCode::Failure},                         // 4:2:2
      {high + "010 0001000 1 0 0  1 1 1 010 0  1 1 1 1 0 0", ResultCode::InvalidValue},              // 15 bits
      {high + "010 1 1 0 0  1 1 0001110 010 0  1 1 1 1 0 0", ResultCode::InvalidValue},              // long lsb
      {high + "010 1 1 0 0  1 1 1 010 0  0000000001111111111 1 1 1 0 0", ResultCode::InvalidValue},  // too wide
      {high + "010 1 1 0 0  1 1 1 010 0  1 1 1 1 0 1", ResultCode::Failure},                         // a VUI
      {high + std::string(40, '0') + std::string(60, '1'), ResultCode::OutOfBits},
      {high + "010 1 1 0 0  1", ResultCode::OutOfBits},
  };
  for (const auto& [bits, expected] : cases) {
    SeqParameterSet sps;
    // A failed read leaves readUnit() before it counts the remaining bits, so only the Ok row has
    // to use up its string exactly.
    EXPECT_EQ(readSet(bits, sps), expected) << bits;
  }
}

// The message names the value as coded, which is what the element's name describes.
TEST(SeqParameterSet, NamesTheValueThatItDoesNotSupport) {
  const std::string high = "01100111 01100100 00000000 00011110 1";
  // 0001110 stands for 13, that is for log2_max_frame_num = 17, and 13 is the value to be
  // reported.
  const std::pair<std::string, int64_t> cases[] = {
      {"01100111 01101110 00000000 00011110 1", 110},              // profile_idc
      {high + "010 1 1 0 0  0001110 1 1 010 0  1 1 1 1 0 0", 13},  // log2_max_frame_num_minus4
  };
  for (const auto& [bits, expected] : cases) {
    SeqParameterSet sps;
    std::optional<int64_t> value;
    // The reader exists only while readUnit() runs, so the value is fetched in the callback. The
    // result is kept and returned, so that readUnit() still passes the failure on.
    const ResultCode result = readUnit(bits, [&](HeaderSyntaxReader& reader, const NalUnitHeader&) {
      const ResultCode read = sps.read(reader);
      value = reader.getUnsupportedValue();
      return read;
    });
    EXPECT_EQ(result, ResultCode::Failure) << bits;
    EXPECT_EQ(value, expected) << bits;
  }
}

TEST(PicParameterSet, MatchesBitsWorkedByHand) {
  PicParameterSet pps{.pic_parameter_set_id = 2, .entropy_coding_mode_flag = true, .pic_init_qp = 25};
  // The first member is one less than the number of groups: 2 means three groups, so each of the
  // three map units takes a 2-bit id, 10 00 01.
  pps.sliceGroups = {2, SliceGroupMapType::Explicit, {}, {}, {}, false, 0, {2, 0, 1}};
  // Signed codes go 0, 1, -1, 2, -2, 3: the offset 3 is number 5, coded as 00110, and the QP 25 -
  // 26 = -1 is number 2, coded as 011. The second offset must equal the first here, because no
  // optional tail is written and a reader then infers it.
  pps.chroma_qp_index_offset = pps.second_chroma_qp_index_offset = 3;
  EXPECT_EQ(writtenBits(pps), withoutBlanks("01101000 011 1 1 0  011 00111 011 10 00 01  1 1 0 00 011 1 00110 0 0 0"));
  expectRoundTrip(pps);
}

TEST(PicParameterSet, ReadsBackEqual) {
  const SliceGroupParameters groups[] = {{1, SliceGroupMapType::Interleaved, {3, 7}},
                                         {2, SliceGroupMapType::Foreground, {}, {1, 2}, {30, 40}},
                                         {1, SliceGroupMapType::Wipe, {}, {}, {}, true, 9}};
  PicParameterSet pps{.num_ref_idx_active = {32, 2}, .weighted_bipred_idc = 2};
  for (const SliceGroupParameters& parameters : groups) {
    // The whole structure is replaced, so no parameter of the previous map type stays behind to
    // upset the comparison.
    pps.sliceGroups = parameters;
    expectRoundTrip(pps);
  }
  pps.toneMaps = makeToneMaps(ToneMapMode::SameAsLuma);
  expectRoundTrip(pps);
  // The 8x8 lists 6 and 7 are sent only with transform_8x8_mode_flag, so without it list 7 of
  // makeScalingLists() would be lost.
  pps.transform_8x8_mode_flag = pps.pic_scaling_matrix_present_flag = true;
  pps.scalingLists = makeScalingLists();
  // An offset that differs from the first one can only be carried by the optional tail.
  pps.second_chroma_qp_index_offset = -12;
  expectRoundTrip(pps);
}

TEST(ScalingListSet, FallsBackAsTheStandardSays) {
  SeqParameterSet sps{.seq_scaling_matrix_present_flag = true, .scalingLists = makeScalingLists()};
  PicParameterSet pps{.pic_scaling_matrix_present_flag = true};
  pps.scalingLists.lists[1] = {.scaling_list_present_flag = true, .values = {77}};
  pps.scalingLists.lists[7] = {.scaling_list_present_flag = true, .useDefault = true};
  ParameterSetStore store;
  const SliceHeader header(store.storeSps(sps), store.storePps(pps));
  // The picture's own lists are 1 and 7. List 2 follows list 1 of the picture, hence 77 again.
  // Lists 0, 3 and 6 start a chain and fall back to the sequence: 200, the default 10, and 6, the
  // default that the sequence itself falls back to. Lists 4 and 5 then follow list 3.
  const int firstValues[kScalingLists] = {200, 77, 77, 10, 10, 10, 6, 9};
  for (int i = 0; i < kScalingLists; ++i) EXPECT_EQ(header.getScalingMatrix(i)[0], firstValues[i]) << i;
  // The first value cannot tell the default list 7 from that of the sequence, as both begin with
  // 9. The last one can: 35 against 9.
  EXPECT_EQ(header.getScalingMatrix(7)[63], 35);
  // With no matrix in either set there is no list to point to.
  EXPECT_EQ(SliceHeader(store.storeSps({}), store.storePps({})).getScalingMatrix(0), nullptr);
}

TEST(ToneMap, ExpandsSegments) {
  const auto expand = [](int bits, std::vector<ToneMapSegment> segments) {
    ToneMap map{.bits = bits, .segments = std::move(segments)};
    map.fillFromSegments();
    return map.table;
  };
  using Table = std::vector<uint16_t>;
  // The segment has 1 << 2 entries (2 + 4 j) / 4, that is 0, 1, 2, 3; its end value 4 then fills
  // the table.
  EXPECT_EQ(expand(3, {{2, 4}}), (Table{0, 1, 2, 3, 4, 4, 4, 4}));
  // Each segment starts at the exact end of the previous one: (1 + 3 j) / 2 gives 0 and 2, and the
  // next starts at 3. The third lies beyond the 4 entries and has no effect.
  EXPECT_EQ(expand(2, {{1, 3}, {1, 1}, {4, 9}}), (Table{0, 2, 3, 4}));
  // A rise is unsigned: a segment of 65532 climbs by half of it at its second entry, and only the sum wraps.
  EXPECT_EQ(expand(2, {{0, 10}, {1, 65532}}), (Table{0, 10, 32776, 6}));

  // Entry 128 + j of the second segment is 600 + (64 + 65436 j) / 128, and entry 0 + j of the last one is
  // (32768 + 65535 j) / 65536, which takes the whole of 32 unsigned bits.
  const struct {
    int bits;
    std::vector<ToneMapSegment> segments;
    std::vector<std::pair<int, int>> entries;  // index, value
  } cases[] = {
      {8, {{7, 600}, {7, 65436}}, {{127, 595}, {128, 600}, {129, 1111}, {130, 1622}, {255, 65525}}},
      {16, {{16, 65535}}, {{1, 1}, {32768, 32768}, {65535, 65534}}},
  };
  for (const auto& c : cases) {
    // at() throws if the table is shorter than an index, where [] would read past its end.
    const Table table = expand(c.bits, c.segments);
    for (const auto& [index, value] : c.entries)
      EXPECT_EQ(table.at(index), value) << c.bits << " bits, entry " << index;
  }
}

TEST(ToneMap, MustCoverTheSamplesOfTheBase) {
  const ToneMapSet none, separate = makeToneMaps(ToneMapMode::Table), shared = makeToneMaps(ToneMapMode::SameAsLuma);
  const PlaneToneMaps maps = PlaneToneMaps::select(separate, none);
  // The last two numbers are the luma and chroma bit depths. Both maps have 8 bits and so 256
  // entries, while a 10-bit sample goes up to 1023.
  EXPECT_TRUE(maps.covers({16, 16, 8, 8}));
  EXPECT_FALSE(maps.covers({16, 16, 10, 8}));
  EXPECT_FALSE(maps.covers({16, 16, 8, 10}));
  // A luma map that chroma shares answers for the luma depth alone.
  EXPECT_TRUE(PlaneToneMaps::select(shared, none).covers({16, 16, 8, 10}));
}

TEST(ToneMap, EachPlaneTakesTheOverrideOfThePictureOnItsOwn) {
  // The values index the array maps below, so both must keep the same order.
  enum class From { Nothing, SpsLuma, SpsChroma, PpsLuma, PpsChroma };
  const ToneMapSet none, lumaOnly = makeToneMaps(ToneMapMode::None), both = makeToneMaps(ToneMapMode::Table);
  ToneMapSet chromaOnly = both;
  chromaOnly.luma = {};
  const struct {
    const char* name;
    ToneMapSet sps, pps;
    From luma, chroma;
  } cases[] = {
      {"no override", both, none, From::SpsLuma, From::SpsChroma},
      {"luma override", both, lumaOnly, From::PpsLuma, From::SpsChroma},
      {"chroma override", both, chromaOnly, From::SpsLuma, From::PpsChroma},
      {"both overridden", both, both, From::PpsLuma, From::PpsChroma},
      {"override shared by chroma", both, makeToneMaps(ToneMapMode::SameAsLuma), From::PpsLuma, From::PpsLuma},
      {"sequence chroma shares the luma override", makeToneMaps(ToneMapMode::SameAsLuma), lumaOnly, From::PpsLuma,
       From::PpsLuma},
      {"luma override without sequence maps", none, lumaOnly, From::PpsLuma, From::Nothing},
      {"no maps", none, none, From::Nothing, From::Nothing},
  };
  for (const auto& row : cases) {
    ParameterSetStore store;
    SeqParameterSet sps{.profile_idc = Profile::Scalable};
    sps.toneMaps = row.sps;
    PicParameterSet pps;
    pps.toneMaps = row.pps;
    const SliceHeader header(store.storeSps(sps), store.storePps(pps));
    const ToneMapSet &fromSps = header.getSps().toneMaps, &fromPps = header.getPps().toneMaps;
    // Maps are compared by address, because makeToneMaps() gives the sequence and the picture
    // equal contents. The addresses come from the sets that the header refers to, not from the
    // local sps and pps.
    const ToneMap* const maps[] = {nullptr, &fromSps.luma, &fromSps.chroma, &fromPps.luma, &fromPps.chroma};
    const PlaneToneMaps chosen = header.getToneMaps();
    EXPECT_EQ(chosen.forPlane(kLuma), maps[static_cast<int>(row.luma)]) << row.name << ", luma";
    EXPECT_EQ(chosen.forPlane(kCr), maps[static_cast<int>(row.chroma)]) << row.name << ", chroma";
  }
}

// H.264 Table A-1 in its own units: MaxDpbMbs in macroblocks, MaxVmvR as the bound in luma frame samples.
TEST(LevelLimits, RowsAreThoseOfTableA1) {
  struct Row {
    int levelIdc, maxMbps, maxFs, maxDpbMbs, maxBr, maxCpb, maxVmvR, minCr, maxMvsPer2Mb;
  };
  // -1 stands for no limit on the number of motion vectors, which the table sets from level 3
  // upwards.
  const Row rows[] = {
      {10, 1485, 99, 396, 64, 175, 64, 2, -1},
      {11, 3000, 396, 900, 192, 500, 128, 2, -1},
      {12, 6000, 396, 2376, 384, 1000, 128, 2, -1},
      {13, 11880, 396, 2376, 768, 2000, 128, 2, -1},
      {20, 11880, 396, 2376, 2000, 2000, 128, 2, -1},
      {21, 19800, 792, 4752, 4000, 4000, 256, 2, -1},
      {22, 20250, 1620, 8100, 4000, 4000, 256, 2, -1},
      {30, 40500, 1620, 8100, 10000, 10000, 256, 2, 32},
      {31, 108000, 3600, 18000, 14000, 14000, 512, 4, 16},
      {32, 216000, 5120, 20480, 20000, 20000, 512, 4, 16},
      {40, 245760, 8192, 32768, 20000, 25000, 512, 4, 16},
      {41, 245760, 8192, 32768, 50000, 62500, 512, 2, 16},
      {42, 522240, 8704, 34816, 50000, 62500, 512, 2, 16},
      {50, 589824, 22080, 110400, 135000, 135000, 512, 2, 16},
      {51, 983040, 36864, 184320, 240000, 240000, 512, 2, 16},
  };
  for (const Row& row : rows) {
    const LevelLimits& level = getLevelLimits(row.levelIdc);
    // A 4:2:0 macroblock has 256 + 2 x 64 = 384 samples, and maxDpbBytes counts twice that many
    // bytes for each. Vertical vectors are in quarter samples, so 256 of them are 64 luma samples.
    const auto values = [](const LevelLimits& l) {
      return std::vector{l.levelIdc,       l.maxMbsPerSecond, l.maxFrameSizeInMbs,      l.maxDpbBytes / (2 * 384),
                         l.maxBitRate,     l.maxCpbSize,      l.maxVerticalMvRange / 4, l.minCompressionRatio,
                         l.maxMvsPerTwoMbs};
    };
    EXPECT_EQ(values(level), (std::vector{row.levelIdc, row.maxMbps, row.maxFs, row.maxDpbMbs, row.maxBr, row.maxCpb,
                                          row.maxVmvR, row.minCr, row.maxMvsPer2Mb}))
        << "level " << row.levelIdc;
    // The division above drops a remainder, so a size that is slightly too large would pass
    // without this line.
    EXPECT_EQ(level.maxDpbBytes % (2 * 384), 0) << "level " << row.levelIdc;
  }
}

TEST(LevelLimits, SelectsTheLowestLevelThatFits) {
  struct Case {
    LevelDemand demand;
    std::optional<int> levelIdc;
  };
  // The macroblock rate, the frame size or the number of frames can each raise the level. 11 x 9 x
  // 30 = 2970 exceeds the 1485 of level 1 but fits the 3000 of 1.1. Interlace can leave no level
  // at all: 80 x 44 x 140 = 492800 needs 4.2, which is already beyond 4.1.
  const Case cases[] = {
      {{11, 9, 30, 256, 2}, 11},
      {{45, 36, 25, 24, 6}, 31},  // level 30 holds five such frames
      {{120, 68, 1000, 24, 2}, std::nullopt},
      {{80, 45, 140, 2048, 9}, 42},  // 504000 macroblocks a second; 4.2 holds nine frames
      {{80, 45, 140, 2048, 10}, 50},
      {{80, 44, 140, 2048, 4}, 42},
      // Table A-4: interlace from level 2.1 to 4.1 only.
      {{22, 18, 30, 256, 4, true}, 21},
      {{11, 9, 30, 256, 2, true}, 21},
      {{45, 36, 25, 1024, 4, true}, 30},
      {{120, 68, 30, 2048, 4, true}, 40},
      {{80, 44, 140, 2048, 4, true}, std::nullopt},
      {{120, 68, 60, 2048, 4, true}, std::nullopt},
  };
  for (const Case& test : cases) {
    const LevelDemand& d = test.demand;
    EXPECT_EQ(selectLevel(d), test.levelIdc)
        << d.widthInMbs << "x" << d.heightInMbs << " at " << d.framesPerSecond << (d.interlaced ? ", interlaced" : "");
  }
  // A level_idc without a row of its own gets the limits of the highest level.
  EXPECT_EQ(getLevelLimits(9).levelIdc, kHighestLevelIdc);
}

}  // namespace
}  // namespace quarvel
