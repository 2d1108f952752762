/*
 * Writes random macroblocks through the encoder's syntax writer and reads them back with the
 * decoder's reader, for CAVLC and CABAC alike. TestSlice holds both views of one slice, and the
 * records are compared as text that lists what the syntax carries. Further tests feed cut or
 * hand-made bits to the reader, and modes to the writer that it has to refuse. The last ones cover
 * motion refinement, its CABAC contexts and the bit counts of single blocks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/entropy/neighbour_contexts.h"
#include "decoder/entropy/macroblock_syntax_reader.h"
#include "encoder/entropy/macroblock_syntax_writer.h"
#include "encoder/entropy/rate_counter.h"
#include "tests/decoder/entropy/random_macroblock.h"

namespace quarvel {
namespace {

enum class Scanning { Frame, Field, Mbaff };
enum class Layering { Avc, Adaptive, Inferred, IntraBlOnly };

struct SliceKind {
  SliceType type = SliceType::P;
  bool cabac = false;
  Scanning scanning = Scanning::Frame;
  Layering layering = Layering::Avc;
  int bitDepth = 8;
};

// 24 rows divide evenly into fields and macroblock pairs, so one picture size serves all
// scannings.
SliceHeader makeHeader(const SliceKind& kind) {
  auto sps = std::make_shared<SeqParameterSet>();
  sps->pic_width_in_mbs = 11;
  sps->frame_height_in_mbs = 24;
  sps->bit_depth_luma = sps->bit_depth_chroma = kind.bitDepth;
  sps->frame_mbs_only_flag = kind.scanning == Scanning::Frame;
  sps->mb_adaptive_frame_field_flag = kind.scanning == Scanning::Mbaff;
  sps->direct_8x8_inference_flag = true;
  auto pps = std::make_shared<PicParameterSet>();
  pps->entropy_coding_mode_flag = kind.cabac;
  pps->transform_8x8_mode_flag = true;

  SliceHeader header(sps, pps);
  header.nal_unit_type = kind.layering == Layering::Avc ? NalUnitType::Slice : NalUnitType::ScalableSlice;
  header.slice_type = kind.type;
  header.field_pic_flag = kind.scanning == Scanning::Field;
  // The three scannings select the values 0, 1 and 2, so all three sets of initial contexts are
  // used without another loop.
  header.cabac_init_idc = static_cast<int>(kind.scanning);
  // The counts choose how CAVLC sends a reference index: 5 as an Exp-Golomb code, 2 as a single
  // inverted bit, and 1 not at all.
  header.num_ref_idx_active = {kind.scanning == Scanning::Field ? 2 : 5, 1};
  if (kind.layering != Layering::Avc) header.baseLayerId = 0;
  header.adaptive_prediction_flag = header.adaptive_residual_prediction_flag = kind.layering == Layering::Adaptive;
  header.intra_bl_only_flag = kind.layering == Layering::IntraBlOnly;
  return header;
}

void describeMotion(std::ostream& text, const MacroblockRecord& mb, int list) {
  for (const Partition& part : partitionsOf(mb.m_eMode)) {
    const int quadrant = part.quadrant();
    // Direct blocks and lists that a block does not use have no motion syntax, so their stored
    // values may differ and are left out.
    if (mb.m_aeBlockModes[quadrant] == BlockMode::Direct || !mb.usesList(quadrant, list)) continue;
    text << "\nlist " << list << " block " << int{part.block} << " ref " << mb.m_acMotion[list].getRefIdx(part.block)
         << " from base " << mb.m_acMotion[list].getMotionPredFlag(part.block) << " mvd";
    // Only an 8x8 mode divides a quadrant further. Any other partition stands for itself, as a
    // span of one.
    for (const Partition& sub :
         mb.isInter8x8Mode() ? partitionsOf(mb.m_aeBlockModes[quadrant], quadrant) : std::span(&part, 1)) {
      text << ' ' << mb.m_acMvd[list][sub.block].x << ',' << mb.m_acMvd[list][sub.block].y;
    }
  }
}

std::string describePrediction(const MacroblockRecord& mb) {
  std::ostringstream text;
  text << "base mode " << mb.m_bBaseMode << " residual prediction " << mb.m_bResidualPrediction;
  // In base mode the other prediction data is not sent, so comparing it would report differences
  // that the syntax cannot prevent.
  if (mb.m_bBaseMode) return text.str();
  text << " mode " << static_cast<int>(mb.m_eMode) << " chroma mode " << int{mb.m_uiIntraChromaMode} << " intra ";
  for (const int mode : mb.m_aiIntraModes) text << mode;
  for (int list = 0; list < 2 && !mb.isSkipOrDirect(); ++list) describeMotion(text, mb, list);
  return text.str();
}

// All that the syntax carries.
std::string describe(const MacroblockRecord& mb) {
  std::ostringstream text;
  text << "skip " << mb.m_bSkip << " field " << mb.m_bField << " I_BL " << mb.m_bIntraBl << " smoothed "
       << mb.m_bSmoothedReference << " 8x8 " << mb.m_bTransform8x8 << " QP " << int{mb.m_iQp} << " pattern "
       << mb.m_uiCbpBits << " flags " << mb.m_uiCodedBlockFlags << ' ' << describePrediction(mb) << "\nlevels";
  for (const Coefficient level : mb.getLevels()) text << ' ' << level;
  return text.str();
}

// One slice that covers a picture, as the encoder and as the decoder see it.
struct TestSlice {
  // The members are initialised in the order of their declaration, and that order matters: format
  // needs the header, the arrays need format, and the two accesses need the arrays. The base
  // records are filled for plain AVC slices too, but connected only if the header has a base
  // layer.
  explicit TestSlice(const SliceKind& kind) : header(makeHeader(kind)) {
    for (MacroblockRecord& record : base.getRecords()) random.fillBase(record, header);
    if (!header.hasBaseLayer()) return;
    writing.setBase(&base);
    reading.setBase(&base);
  }

  ResultCode writeRandomMacroblocks() {
    MacroblockSyntaxWriter writer(output, header);
    for (int address = 0, qp = header.getSliceQp(); address < writing.getMbCount(); ++address) {
      MacroblockNeighbourhood nb = writing.startMb(address, qp);
      // Only the top macroblock chooses, since a pair shares its field mode. Slices with only I_BL
      // macroblocks are left with the mode that startMb gave.
      if (nb.isTopMb() && !header.intra_bl_only_flag) nb.setFieldMode(random.below(2));
      random.fill(nb);
      // Where base mode is inferred, a skipped pair has no way to send its field flag.
      const bool baseModeInferred = header.hasBaseLayer() && !header.adaptive_prediction_flag;
      if (baseModeInferred && nb.isTopMb() && isSkip(nb)) nb.setFieldMode(nb.getInferredFieldFlag());
      TRY(writer.writeMacroblock(nb, address + 1 == writing.getMbCount()));
      // The QP travels as a difference from the previous macroblock, so the writer has to pass it
      // on exactly as read does.
      qp = nb.getCurrent().m_iQp;
    }
    output.writeTrailingBits();
    return ResultCode::Ok;
  }

  // Up to the end of the slice or the picture; `count` says how many macroblocks were read.
  ResultCode read(ByteRange bytes, int& count) {
    MacroblockSyntaxReader reader(BitReadBuffer(bytes), header);
    bool end = false;
    count = 0;
    for (int qp = header.getSliceQp(); !end && count < reading.getMbCount(); ++count) {
      MacroblockNeighbourhood nb = reading.startMb(count, qp);
      TRY(reader.readMacroblock(nb, end));
      qp = nb.getCurrent().m_iQp;
    }
    return end ? ResultCode::Ok : ResultCode::Failure;
  }

  SliceHeader header;
  VideoFormat format = header.getSps().getVideoFormat();
  MacroblockDataArray base{format}, written{format}, parsed{format};
  SliceAccess writing = written.initSlice(header), reading = parsed.initSlice(header);
  RandomMacroblocks random;
  BufferBitWriter output;
};

void expectRoundTrip(const SliceKind& kind) {
  SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(kind.type) << ", CABAC " << kind.cabac << ", scanning "
                                  << static_cast<int>(kind.scanning) << ", layering "
                                  << static_cast<int>(kind.layering));
  TestSlice slice(kind);
  ASSERT_EQ(slice.writeRandomMacroblocks(), ResultCode::Ok);
  int count = 0;
  const ResultCode result = slice.read(slice.output.flush(), count);
  // The macroblocks are compared before the result, so a desynchronised stream is reported at the
  // first macroblock that differs and not just as an error further on.
  for (int address = 0; address < count; ++address) {
    ASSERT_EQ(describe(slice.reading.getRecord(address)), describe(slice.writing.getRecord(address)))
        << "macroblock " << address;
  }
  EXPECT_EQ(result, ResultCode::Ok);
  EXPECT_EQ(count, slice.writing.getMbCount());
}

TEST(MacroblockSyntax, RandomSlicesComeBack) {
  for (const SliceType type : {SliceType::I, SliceType::P, SliceType::B}) {
    for (const Scanning scanning : {Scanning::Frame, Scanning::Field, Scanning::Mbaff}) {
      for (const Layering layering : {Layering::Avc, Layering::Adaptive, Layering::Inferred, Layering::IntraBlOnly}) {
        // Field slices also run at 14 bits, where QPs and levels reach further than at 8.
        const int bitDepth = scanning == Scanning::Field ? 14 : 8;
        for (const bool cabac : {false, true}) expectRoundTrip({type, cabac, scanning, layering, bitDepth});
      }
    }
  }
}

TEST(MacroblockSyntax, CutSlicesRunOutOfBits) {
  for (const bool cabac : {false, true}) {
    TestSlice slice({SliceType::I, cabac});
    ASSERT_EQ(slice.writeRandomMacroblocks(), ResultCode::Ok);
    int count = 0;
    // 37 steps through uneven cut positions. The whole stream must be longer than 2000 bytes, or
    // first would be asked for too much.
    for (size_t kept = 0; kept < 2000; kept += 37) {
      // A CAVLC slice that is cut between two macroblocks is simply shorter.
      const ResultCode result = slice.read(slice.output.flush().first(kept), count);
      EXPECT_TRUE(result == ResultCode::OutOfBits || (!cabac && result == ResultCode::Ok)) << kept << " bytes";
      EXPECT_LT(count, slice.reading.getMbCount());
    }
  }
}

ByteBuffer bytesOf(std::string_view bits) {
  BufferBitWriter writer;
  for (const char bit : bits) {
    if (bit != ' ') writer.writeFlag(bit == '1');
  }
  // The padding makes sure that the reader stumbles over the bad value and not over the end of the
  // data.
  writer.writeBits(~0u, 32);
  const ByteRange bytes = writer.flush();
  return {bytes.begin(), bytes.end()};
}

TEST(MacroblockSyntax, ReaderRefusesValuesOutOfRange) {
  // CAVLC P slices: mb_skip_run 0, then mb_type.
  const std::string inter = "1 1 1 1 1 ", firstBlock = inter + "011 0 1 ", intra16x16WithAc = "1 000010011 ";
  // Most rows go one step past a limit. The mvd has 16 zeros on either side of a one: code number
  // 65535, so +32768, which no 16-bit value holds. An AC block has 15 positions, so 16 levels are
  // too many, and 15 zeros leave no place for a level. The last row has two levels and 7 zeros in
  // total, then claims a run of 8.
  const std::pair<const char*, std::string> cases[] = {
      {"mb_type 31", "1 00000100000"},
      {"sub_mb_type 4", "1 00100 00101"},
      {"ref_idx 5 of 5", "1 1 00110"},
      {"mvd 32768", "1 1 1 0000000000000000 1 0000000000000000"},
      {"coded_block_pattern code 48", inter + "00000110001"},
      {"mb_qp_delta 52", inter + "011 0 0000001101000"},
      {"intra_chroma_pred_mode 4", intra16x16WithAc + "00101"},
      {"16 AC levels", intra16x16WithAc + "1 1 1 0000000000000100"},
      {"15 zeros before an AC level", intra16x16WithAc + "1 1 1 01 0 000000001"},
      {"no such coeff_token", firstBlock + "0000000000000000"},
      {"level_prefix 20", firstBlock + "000101 00000000000000000000 1"},
      {"run of 8 with 7 zeros left", firstBlock + "001 00 0011 00001"},
  };
  for (const auto& [name, bits] : cases) {
    TestSlice slice({});
    int count = 0;
    EXPECT_NE(slice.read(bytesOf(bits), count), ResultCode::Ok) << name;
    // The failure must fall in macroblock 0; a later one would mean that the bad value was
    // accepted.
    EXPECT_EQ(count, 0) << name;
  }
}

TEST(MacroblockSyntax, WriterRefusesWhatCannotBeReadBack) {
  struct Case {
    const char* name;
    SliceKind kind;
    MacroblockModeInfo info;
  };
  const SliceKind layered = {.layering = Layering::Adaptive}, cabac = {.cabac = true};
  // In the last row the pattern marks a block as coded but its levels are all zero. CABAC sends no
  // coded_block_flag for an 8x8 luma block, so it could not say that the block is empty.
  const Case cases[] = {
      {"I_BL without base mode", layered, {.m_eMode = MbMode::IntraBase}},
      {"Intra16x16 with base mode", layered, {.m_eMode = MbMode::Intra16x16, .m_bBaseMode = true}},
      {"base mode without a base layer", {}, {.m_eMode = MbMode::Inter16x16, .m_bBaseMode = true}},
      {"own mode where base mode is inferred", {.layering = Layering::Inferred}, {.m_eMode = MbMode::IntraNxN}},
      {"P_8x8ref0 under CABAC", cabac, {.m_eMode = MbMode::Inter8x8Ref0}},
      {"P_8x8ref0 in a B slice", {SliceType::B}, {.m_eMode = MbMode::Inter8x8Ref0}},
      {"P_Skip with a residual", {}, {.m_uiCbpBits = 1 << 24}},
      {"empty 8x8 block", cabac, {.m_uiCbpBits = 1 << 24, .m_eMode = MbMode::IntraNxN, .m_bTransform8x8 = true}},
  };
  for (const Case& c : cases) {
    TestSlice slice(c.kind);
    // The flag is set for all rows, so a macroblock outside the window cannot be the reason for a
    // refusal.
    slice.base.getRecord(0).m_bInCropWindow = true;
    const MacroblockNeighbourhood nb = slice.writing.startMb(0, 0);
    nb.getCurrent().getModeInfo() = c.info;
    EXPECT_EQ(MacroblockSyntaxWriter(slice.output, slice.header).writeMacroblock(nb, true), ResultCode::Failure)
        << c.name;
  }
}

// The reader type has to be named by the caller, while the writer type follows from the argument.
// The writer must already be tied to slice.output, from which the reader is fed afterwards.
template <class Reader, class Writer>
void expectMotionRefinementRoundTrip(TestSlice& slice, Writer writer) {
  for (int address = 0; address < slice.writing.getMbCount(); ++address) {
    MacroblockNeighbourhood nb = slice.writing.startMb(address, 0);
    slice.base.getRecord(address).m_bInCropWindow = true;
    // The random macroblock is drawn again until it is not intra, because a refinement carries
    // only inter motion. Each rejected draw is reset first so that nothing of it remains.
    MacroblockRecord& mb = nb.getCurrent();
    while (slice.random.fill(nb), mb.isIntra()) mb.reset();
    // describePrediction prints this flag in base mode as well, so it is cleared there to make
    // both sides agree.
    mb.m_bResidualPrediction &= !mb.m_bBaseMode;
    ASSERT_EQ(writeMotionRefinement(writer, nb), ResultCode::Ok);
  }
  // The coder has to be finished before the trailing bits are written; otherwise bits that CABAC
  // still holds would be missing from the flushed bytes.
  writer.writeEndOfSliceFlag(true);
  writer.finishSlice();
  slice.output.writeTrailingBits();

  Reader reader(BitReadBuffer(slice.output.flush()), slice.header);
  for (int address = 0; address < slice.reading.getMbCount(); ++address) {
    ASSERT_EQ(readMotionRefinement(reader, slice.reading.startMb(address, 0)), ResultCode::Ok);
    ASSERT_EQ(describePrediction(slice.reading.getRecord(address)),
              describePrediction(slice.writing.getRecord(address)))
        << "macroblock " << address;
  }
}

TEST(MacroblockSyntax, MotionRefinementComesBack) {
  TestSlice vlc({SliceType::B, false, Scanning::Frame, Layering::Adaptive});
  expectMotionRefinementRoundTrip<VlcSymbolReader>(vlc, VlcSymbolWriter(vlc.output));
  TestSlice cabac({SliceType::B, true, Scanning::Frame, Layering::Adaptive});
  expectMotionRefinementRoundTrip<CabacSymbolReader>(cabac, CabacSymbolWriter(cabac.output, cabac.header));
}

// In a refinement, the left neighbour of macroblock 1 either keeps the motion of its earlier quality, whose list-1
// differences are (-7, 66) wherever its syntax carried them, or codes (3, -40). The first bins of macroblock 1's
// list-1 differences then take ctxIdxInc (7 > 2) + (7 > 32) = 1 and (66 > 2) + (66 > 32) = 2 (clause 9.3.3.1.1.7);
// blocks that the earlier quality did not code add 0.
TEST(MacroblockSyntax, MvdContextsCountTheDifferencesOfANeighbourThatKeepsItsMotion) {
  constexpr MotionVector kStored = {-7, 66};
  struct Case {
    const char* name;
    MbMode mode;
    int directions;  // of each quadrant
    bool baseMode;   // of the earlier quality
    std::optional<MotionVector> newMvd;
    std::array<int, 2> increments;
  };
  // The left neighbour of macroblock 1's first block lies in quadrant 1. In the B_8x8 row that
  // quadrant is direct, so it adds 0 although the other three are coded. For new motion, 3 gives
  // (3 > 2) + (3 > 32) = 1 and 40 gives 2.
  const Case cases[] = {
      {"B_L1_16x16 kept", MbMode::Inter16x16, kList1, false, {}, {1, 2}},
      {"B_Bi_16x16 kept", MbMode::Inter16x16, kBothLists, false, {}, {1, 2}},
      {"B_8x8 kept, direct beside", MbMode::Inter8x8, kList1, false, {}, {0, 0}},
      {"B_L0_16x16 kept", MbMode::Inter16x16, kList0, false, {}, {0, 0}},
      {"kept from a base-mode macroblock", MbMode::Inter16x16, kList1, true, {}, {0, 0}},
      {"kept from B_Skip", MbMode::Skip, kBothLists, false, {}, {0, 0}},
      {"new motion", MbMode::Inter16x16, kList1, false, MotionVector{3, -40}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSlice slice({SliceType::B, true, Scanning::Frame, Layering::Adaptive});
    for (const int address : {0, 1}) {
      MacroblockRecord& base = slice.base.getRecord(address);
      base.getModeInfo() = {.m_eMode = c.mode, .m_bBaseMode = c.baseMode};
      base.m_aeBlockModes = {BlockMode::Sub8x8, BlockMode::Direct, BlockMode::Sub8x8, BlockMode::Sub8x8};
      for (int quadrant = 0; quadrant < 4; ++quadrant) base.setDirection(quadrant, c.directions);
      base.resetMotion(kFirstRef);
      // A decoy: if list 0 were looked up by mistake, 5 would give the increments 1 and 1, which
      // no row expects.
      base.m_acMvd[0].setAll({5, 5});
      base.m_acMvd[1].setAll(kStored);
    }
    MacroblockNeighbourhood left = slice.writing.startMb(0, 0);
    MacroblockRecord& mb = left.getCurrent();
    mb.copyMotion(slice.base.getRecord(0));
    // In a refinement this flag means that the motion of the earlier quality is kept, so it is set
    // exactly when the row brings no new difference.
    mb.m_bBaseMode = !c.newMvd;
    if (c.newMvd) {
      mb.m_eMode = MbMode::Inter16x16;
      for (int quadrant = 0; quadrant < 4; ++quadrant) mb.setDirection(quadrant, kList1);
      mb.m_acMvd[1].setAll(*c.newMvd);
    }
    CabacSymbolWriter writer(slice.output, slice.header);
    ASSERT_EQ(writeMotionRefinement(writer, left), ResultCode::Ok);
    writer.writeEndOfSliceFlag(true);
    writer.finishSlice();
    slice.output.writeTrailingBits();
    // Asked only after macroblock 0 is written, for list 1 and block 0. The reader below must
    // reach the same increments from what it has parsed, or the two arithmetic coders would pick
    // different contexts.
    EXPECT_EQ(getMvdCtxIncs(slice.writing.startMb(1, 0), 1, 0), c.increments) << "writer";

    CabacSymbolReader reader(BitReadBuffer(slice.output.flush()), slice.header);
    ASSERT_EQ(readMotionRefinement(reader, slice.reading.startMb(0, 0)), ResultCode::Ok);
    EXPECT_EQ(getMvdCtxIncs(slice.reading.startMb(1, 0), 1, 0), c.increments) << "reader";
  }
}

TEST(RateCounter, GivesTheLengthsAndScoresOfBlocks) {
  struct Case {
    std::vector<int> levels;  // in scan order
    int bits, score;
  };
  constexpr int kLarge = BlockRate::kLargeLevelScore;
  // The sums list coeff_token, levels or signs, total_zeros and run_before. A level of 9 has code
  // 2 * 9 - 2 - 2 = 14: 15 prefix bits and 4 suffix bits, 19 in all. For -2064 the code is 4125,
  // the last within 30 + 4095, and 2065 needs a longer prefix and suffix, 17 + 13 = 30 bits.
  // Scores add 3, 2 or 1 for a lone level of one by the zeros before it; a larger level gives
  // kLarge at once.
  const Case cases[] = {
      {{}, 1, 0},
      {{0, 0, 1}, 2 + 1 + 3, 2},
      {{0, 3, 0, 1, -1, -1, 0, 1}, 24, kLarge},
      {{1, -1, 0, 0, 0, 1}, 5 + 3 + 3 + 2, 3 + 3 + 1},
      {{9}, 6 + 19 + 1, kLarge},      // level_prefix 14
      {{17}, 6 + 28 + 1, kLarge},     // level_prefix 15
      {{-2064}, 6 + 28 + 1, kLarge},  // the last one that it reaches
      {{2065}, 6 + 30 + 1, kLarge},
  };
  for (const Case& c : cases) {
    TestSlice slice({});
    const MacroblockNeighbourhood nb = slice.writing.startMb(0, 0);
    // The levels are listed in scan order but stored by position, so the scan table spreads them
    // over the block.
    for (size_t i = 0; i < c.levels.size(); ++i) nb.getCurrent().getLevels()[kFrameScan4x4[i]] = c.levels[i];
    const BlockRate rate = countLuma4x4Block(nb, 0);
    EXPECT_EQ(rate.bits, c.bits) << testing::PrintToString(c.levels);
    EXPECT_EQ(rate.score, c.score) << testing::PrintToString(c.levels);
  }
}

}  // namespace
}  // namespace quarvel
