#include "decoder/refinement/fgs_slice_decoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "encoder/entropy/macroblock_syntax_writer.h"
#include "encoder/refinement/refinement_slice_writer.h"

namespace quarvel {
namespace {

constexpr int kBaseQp = 26;
constexpr int kRefinementQp = 20;
constexpr MotionVector kBaseMv = {3, 1};
constexpr MotionVector kNewMv = {3, 0};  // its predictor is 0: the macroblock has no neighbours

// A P picture of one P_L0_16x16 macroblock with a luma level, which a CAVLC refinement slice at QP 20 gives new
// motion without residual prediction, and no new levels.
struct OneInterMacroblock {
  static SliceHeader makeHeader() {
    auto sps = std::make_shared<SeqParameterSet>();
    sps->pic_width_in_mbs = sps->frame_height_in_mbs = 1;
    auto pps = std::make_shared<PicParameterSet>();
    pps->pic_init_qp = kBaseQp;
    SliceHeader header(sps, pps);
    header.slice_type = SliceType::P;
    header.num_ref_idx_active = {1, 1};
    return header;
  }

  OneInterMacroblock() {
    refinement = header;
    refinement.quality_level = 1;
    refinement.num_mbs_in_slice = 1;
    refinement.motion_refinement_flag = true;
    refinement.setSliceQp(kRefinementQp);
    for (MacroblockDataArray* array : {&encoderRecords, &decoderRecords}) {
      MacroblockRecord& record = array->initSlice(header, &lists).startMb(0, kBaseQp).getCurrent();
      record.m_eMode = MbMode::Inter16x16;
      record.m_uiDirections = kList0 * kAllQuadrants;
      record.m_acMotion[0].setAll(MvRef{kBaseMv, kFirstRef});
      record.m_acMotion[1].reset(kRefUnused);
      record.setCbp(1);
      record.getLevels()[0] = 4;
    }
  }

  BaseQuality decoderPicture() { return {.header = header, .records = decoderRecords, .lists = lists}; }

  SliceHeader header = makeHeader();
  SliceHeader refinement;
  VideoFormat format = header.getSps().getVideoFormat();
  ReferenceLists lists;
  MacroblockDataArray encoderRecords{format}, decoderRecords{format};
};

// The bits of the slice, and where the motion of its macroblock starts and ends among them.
struct WrittenSlice {
  BufferBitWriter bits;
  int motionStart = -1;
  int motionEnd = -1;
};

class MotionWriter : public FgsCoderBase {
 public:
  explicit MotionWriter(OneInterMacroblock& picture)
      : FgsCoderBase({.header = picture.header, .records = picture.encoderRecords, .lists = picture.lists}) {}

  void write(const SliceHeader& refinement, WrittenSlice& written) {
    m_cSlice = describeSlice(refinement);
    prepareMacroblockData(refinement, m_cSlice);
    RefinementMb& mb = m_acMbs.front();
    MacroblockRecord& record = getLayerNeighbourhood(mb).getCurrent();
    record.m_bBaseMode = false;
    record.m_acMotion[0].setAll(MvRef{kNewMv, kFirstRef});
    record.m_acMvd[0].setAll(kNewMv);
    record.m_bResidualPrediction = false;
    noteMotion(mb);

    std::unique_ptr<RefinementSliceWriter> writer;
    writer = RefinementSliceWriter::create(m_cSlice, m_cMotionHeader, m_cLimits, [&](const RefinementMb& coded) {
      MacroblockNeighbourhood neighbourhood = getLayerNeighbourhood(coded);
      BufferBitWriter motion;
      VlcSymbolWriter<BufferBitWriter> symbols(motion);
      EXPECT_EQ(writeMotionRefinement(symbols, neighbourhood), ResultCode::Ok);
      written.motionStart = writer->getWrittenBits();
      written.motionEnd = written.motionStart + motion.getWrittenBits();
      return neighbourhood;
    });
    ASSERT_TRUE(writer->encodeCycles());
    ASSERT_EQ(writer->finish(), ResultCode::Ok);
    writer->copyBits(writer->getPieces().front(), written.bits);
  }

 private:
  RefinementSlice m_cSlice;
  WalkLimits m_cLimits;
};

// What a decoder makes of the picture's macroblock.
struct Outcome {
  MotionVector mv;
  int qp = 0;
  bool residual = false;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
  return stream << "mv (" << outcome.mv.x << ", " << outcome.mv.y << "), QP " << outcome.qp << ", "
                << (outcome.residual ? "with" : "without") << " residual";
}

Outcome decode(const ByteBuffer* payload) {
  OneInterMacroblock picture;
  FgsSliceDecoder decoder(picture.decoderPicture(), kMaxQualityLevel);
  if (payload) {
    const CodedSlice slice = {.header = picture.refinement, .payload = *payload};
    EXPECT_TRUE(decoder.accepts(slice.header));
    decoder.decodeSlice({&slice, 1});
  }
  Picture frame(picture.format), residual(picture.format);
  decoder.reconstructPicture(frame, residual);
  const MacroblockRecord& record = picture.decoderRecords.getRecord(0);
  bool anyResidual = false;
  for (int y = 0; y < kMbSize; ++y)
    for (int x = 0; x < kMbSize; ++x) anyResidual |= residual[kLuma].at(x, y) != 0;
  return {record.m_acMotion[0][0], record.m_iQp, anyResidual};
}

// A macroblock whose new motion was read to its end takes it, and forgets its base quality, even where the data ends in
// the rest of its header: it is then predicted with the new motion, without residual, at the slice QP. A cut inside the
// motion leaves it as it was, at the QP that the layer gives a macroblock with a residual it did not reach: 20 + 6.
TEST(FgsSliceDecoder, ACutAfterNewMotionMergesIt) {
  OneInterMacroblock picture;
  WrittenSlice written;
  MotionWriter(picture).write(picture.refinement, written);
  const Outcome base = {kBaseMv, kBaseQp, true}, refined = {kNewMv, kRefinementQp, false};
  ASSERT_EQ(decode(nullptr), base);

  const ByteRange bits = written.bits.flush();
  const int length = written.bits.getWrittenBits();
  ASSERT_LT(written.motionEnd, length);
  int cutsAfterMotion = 0;
  for (int end = 1; end < length; ++end) {
    // Data runs up to its last set bit: a cut there ends it.
    if (((bits[(end - 1) / 8] >> (7 - (end - 1) % 8)) & 1) == 0) continue;
    ByteBuffer cut(bits.begin(), bits.begin() + (end + 7) / 8);
    cut.back() &= static_cast<uint8_t>(0xff00 >> (end % 8 ? end % 8 : 8));
    const bool afterMotion = end >= written.motionEnd;
    cutsAfterMotion += afterMotion;
    EXPECT_EQ(decode(&cut), afterMotion ? refined : base)
        << "data of " << end << " bits; the motion takes bits " << written.motionStart << " to " << written.motionEnd;
  }
  EXPECT_GT(cutsAfterMotion, 0);

  written.bits.writeTrailingBits();
  const ByteRange whole = written.bits.flush();
  const ByteBuffer complete(whole.begin(), whole.end());
  EXPECT_EQ(decode(&complete), refined) << "the whole slice";
}

}  // namespace
}  // namespace quarvel
