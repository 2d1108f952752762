#include <gtest/gtest.h>

#include <random>

#include "decoder/refinement/refinement_slice_reader.h"
#include "encoder/refinement/refinement_slice_writer.h"

// The encoder never sets luma_chroma_sep_flag, so no stream of the end-to-end tests has such a slice.

namespace quarvel {
namespace {

using MbRow = std::array<RefinementMb, 4>;

// The same known coefficients on every call, and new levels for the writer.
void fill(MbRow& mbs, bool withLevels) {
  std::mt19937 random(7);
  for (size_t i = 0; i < mbs.size(); ++i) {
    RefinementMb& mb = mbs[i];
    mb.left = i > 0 ? &mbs[i - 1] : nullptr;
    mb.quality = {.transform8x8 = i % 2 == 1, .transformSettled = true, .qpSettled = true};
    mb.beginLayer();
    for (int entry = 0; entry < kMbCoefficients; ++entry) {
      const bool known = random() % 8 == 0;
      const int level = known          ? static_cast<int>(random() % 3) - 1
                        : random() % 6 ? 0
                                       : static_cast<int>(random() % 9) - 4;
      mb.quality.known[entry] = known ? 20 - 40 * (entry % 2) : 0;
      mb.layer.levels[entry] = withLevels ? level : 0;
    }
    mb.quality.pattern = nonZeroPattern(mb.quality.known, mb.quality.transform8x8);
  }
}

RefinementSlice sliceOf(std::span<RefinementMb> mbs) {
  RefinementSlice slice = {.cycleLengths = {3, 5, 8}, .separateChroma = true};
  for (RefinementMb& mb : mbs) slice.mbs.push_back(&mb);
  return slice;
}

// With `limits`, the writer may stop short; `trailingBits` is false for a slice cut where the writer stopped.
CodedSlice writeSlice(std::span<RefinementMb> mbs, bool cabac, WalkLimits limits = {}, bool trailingBits = true,
                      int* writtenBits = nullptr) {
  auto pps = std::make_shared<PicParameterSet>();
  pps->entropy_coding_mode_flag = cabac;
  CodedSlice coded;
  coded.header.setParameterSets(std::make_shared<SeqParameterSet>(), pps);

  const RefinementSlice slice = sliceOf(mbs);
  // The writer counts the limits down as it goes.
  const bool unlimited = limits.coefficients == WalkLimits::kNone;
  const auto writer = RefinementSliceWriter::create(slice, coded.header, limits, nullptr);
  EXPECT_EQ(writer->encodeCycles(), unlimited);
  EXPECT_EQ(writer->finish(), ResultCode::Ok);
  BufferBitWriter bits;
  writer->copyBits(writer->getPieces().front(), bits);
  if (writtenBits) *writtenBits = bits.getWrittenBits();
  if (trailingBits) bits.writeTrailingBits();
  const ByteRange bytes = bits.flush();
  coded.payload.assign(bytes.begin(), bytes.end());
  return coded;
}

TEST(RefinementSlice, SeparateChromaFollowsAllOfLuma) {
  for (const bool cabac : {false, true}) {
    SCOPED_TRACE(cabac ? "CABAC" : "CAVLC");
    MbRow written, whole, cut;
    fill(written, true);
    fill(whole, false);
    fill(cut, false);
    CodedSlice coded = writeSlice(written, cabac);
    EXPECT_TRUE(readRefinementSlice({&coded, 1}, sliceOf(whole), coded.header, {}));
    coded.payload.resize(coded.payload.size() * 3 / 4);
    EXPECT_FALSE(readRefinementSlice({&coded, 1}, sliceOf(cut), coded.header, {}));

    for (size_t i = 0; i < written.size(); ++i) {
      const CoefficientArray& levels = written[i].layer.levels;
      EXPECT_EQ(whole[i].codedLevels(), levels) << "macroblock " << i;
      const CoefficientArray luma = cut[i].codedLevels();
      EXPECT_TRUE(std::equal(luma.begin(), luma.begin() + CoefficientArray::kLumaCount, levels.begin())) << i;
    }
    EXPECT_EQ(cut.back().countPending(), kMbCoefficients - CoefficientArray::kLumaCount);
  }
}

// One macroblock whose only new level lies at the first position of the first luma block, written with a coefficient
// budget that runs out there: the slice stops right after that level.
struct CutAfterFirstLevel {
  CutAfterFirstLevel(bool cabac, int32_t level) {
    for (RefinementMb* mb : {&written, &read}) {
      mb->quality = {.transformSettled = true, .qpSettled = true};
      mb->beginLayer();
    }
    written.layer.levels[0] = level;
    // The flush of a CABAC slice leaves its last bit, a 1, to the caller.
    coded = writeSlice({&written, 1}, cabac, {.coefficients = 0}, cabac, &writtenBits);
  }

  int32_t readLevel() {
    EXPECT_FALSE(readRefinementSlice({&coded, 1}, sliceOf({&read, 1}), coded.header, {}));
    return read.codedLevels()[0];
  }

  RefinementMb written, read;
  CodedSlice coded;
  int writtenBits = 0;
};

TEST(RefinementSlice, CutSliceKeepsTheLevelThatItsLastBitsDecide) {
  // CAVLC data runs up to and including the last set bit, here the sign of the level.
  CutAfterFirstLevel cavlc(false, -1);
  ASSERT_EQ(findStopBit(cavlc.coded.payload), cavlc.writtenBits);
  EXPECT_EQ(cavlc.readLevel(), -1);

  // The arithmetic decoder reads whole bytes: the last level needs the zeros that follow the last set bit in its byte.
  CutAfterFirstLevel cabac(true, -5);
  ASSERT_EQ(findStopBit(cabac.coded.payload), 8 * std::ssize(cabac.coded.payload) - 7);
  EXPECT_EQ(cabac.readLevel(), -5);
}

// A fragment followed by others ends with a byte that only closes it. Here the data bytes end in the sign of the level,
// a 0 after the last set bit.
TEST(RefinementSlice, AnOpenFragmentEndsByWhatCameAfterIt) {
  CutAfterFirstLevel cut(false, 1);
  ASSERT_LT(findStopBit(cut.coded.payload), cut.writtenBits);
  ASSERT_GE(std::ssize(cut.coded.payload), 2);
  const auto fragment = [&](int order, ByteRange data) {
    CodedSlice unit = cut.coded;
    unit.header.fgs_frag_flag = true;
    unit.header.fgs_last_frag_flag = false;
    unit.header.fgs_frag_order = order;
    unit.payload.assign(data.begin(), data.end());
    unit.payload.push_back(0x80);  // the closing byte
    if (order > 0) unit.dataPosition = 0;
    return unit;
  };
  const ByteRange data = cut.coded.payload;
  struct Case {
    const char* name;
    std::vector<CodedSlice> fragments;
    int32_t level;
  };
  Case cases[] = {
      // Read to the length of its own unit, which holds the sign.
      {"alone", {fragment(0, data)}, 1},
      // What was joined ends at its last set bit, as any cut slice does.
      {"joined to a second that awaits a third", {fragment(0, data.first(1)), fragment(1, data.subspan(1))}, 0},
  };
  for (Case& c : cases) {
    RefinementMb read;
    read.quality = {.transformSettled = true, .qpSettled = true};
    read.beginLayer();
    EXPECT_FALSE(readRefinementSlice(c.fragments, sliceOf({&read, 1}), c.fragments.front().header, {})) << c.name;
    EXPECT_EQ(read.codedLevels()[0], c.level) << c.name;
  }
}

}  // namespace
}  // namespace quarvel
