#include <gtest/gtest.h>

#include <string>

#include "common/refinement/cabac_refinement_symbols.h"
#include "common/refinement/cycle_walk.h"
#include "common/refinement/vlc_refinement_symbols.h"

// Both programs share these codes, so a round trip cannot see a mistake in them: here the bits are worked out by hand.

namespace quarvel {
namespace {

struct TextWriter {
  static constexpr bool kWrites = true;
  std::string text;

  bool flag(bool value) {
    text += value ? '1' : '0';
    return value;
  }
  void reject() {}
  bool hasEnded() const { return false; }
  int64_t getWrittenBits() const { return std::ssize(text); }
};

// Writes "ctxIdx:bin", and "b" in place of the context of a bypass bin.
struct BinWriter : TextWriter {
  bool bin(int ctxIdx, bool value) { return note(std::to_string(ctxIdx), value); }
  bool bypass(bool value) { return note("b", value); }
  int levelSuffix(int ctxIdx, int value) { return note("suffix" + std::to_string(ctxIdx), value); }
  int note(const std::string& name, int value) {
    text += name + ":" + std::to_string(value) + " ";
    return value;
  }
};

template <class Write>
std::string bitsOf(Write write) {
  TextWriter writer;
  write(writer);
  return writer.text;
}

std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

TEST(CycleTable, ChromaFollowsLuma) {
  EXPECT_EQ(buildVectorTable(std::array{4}, 3), (std::vector<Cycle>{{3, 1, 1}, {7, 3, 3}, {11, 3, 4}, {15, 3, 15}}));
  EXPECT_EQ(buildVectorTable(std::array{1, 2, 13}, 2), (std::vector<Cycle>{{0, 0, 0}, {2, 1, 1}, {15, 3, 15}}));
  EXPECT_EQ(buildVectorTable(std::array{20}, 3), (std::vector<Cycle>{{15, 3, 15}}));
}

TEST(RefinementVlc, RunCodes) {
  const char* const kCodes[kRunCodeTypes][5] = {{"1", "01", "001", "0001", "00001"},
                                                {"11", "10", "011", "010", "0011"},
                                                {"11", "10", "01", "0011", "0010"},
                                                {"1", "011", "010", "001", "00011"},
                                                {"1", "011", "010", "0011", "0010"}};
  for (int type = 0; type < kRunCodeTypes; ++type)
    for (int value = 0; value < 5; ++value)
      EXPECT_EQ(bitsOf([&](TextWriter& bits) { codeRun(bits, value, type); }), kCodes[type][value]) << "type " << type;
}

TEST(RefinementVlc, TableVector) {
  std::array<int, 16> entries = {15, 15, 15, 3, 3, 1, 1};
  EXPECT_EQ(bitsOf([&](TextWriter& bits) { codeTableVector(bits, entries); }), withoutSpaces("110 1010 10 0 110"));
}

// A reader relies on this to find an entry for any bits.
TEST(RefinementVlc, PrefixTablesAreComplete) {
  for (const std::span<const PrefixCode> table :
       {std::span<const PrefixCode>(kFlagGroupCodes), {kSymbolGroupCodes[0]}, {kSymbolGroupCodes[1]}}) {
    for (int word = 0; word < 1 << 12; ++word)
      ASSERT_EQ(std::ranges::count_if(table, [&](PrefixCode code) { return word >> (12 - code.length) == code.bits; }),
                1);
  }
}

// The first luma block has a known DC that moves inwards, a new 1 at scan position 2 and a new -3 at position 3.
RefinementMb makeMacroblock() {
  RefinementMb mb;
  mb.quality = {.pattern = {.luma = 1}, .transformSettled = true, .qpSettled = true};
  mb.quality.known[0] = 40;
  mb.layer.levels[0] = -1;
  mb.layer.levels[4] = 1;
  mb.layer.levels[8] = -3;
  return mb;
}

TEST(RefinementVlc, OneMacroblock) {
  RefinementMb mb = makeMacroblock();
  const RefinementSlice slice = {.mbs = {&mb}, .cycleLengths = {16}, .chromaStart = 3};

  TextWriter bits;
  VlcRefinementSymbols symbols(bits);
  WalkLimits limits = {.coefficients = 384};
  CycleWalk walk(symbols, slice, limits, nullptr);
  walk.codeSliceStart();
  EXPECT_TRUE(bits.text.ends_with("1111")) << "the first luma and chroma values are 0, and chroma starts at 3";
  bits.text.clear();
  EXPECT_TRUE(walk.codeCycle());

  EXPECT_EQ(bits.text, withoutSpaces("011 1 1"     // three empty quadrants; chroma 0 for one macroblock
                                     "1101"        // only the first block has new levels
                                     "00011"       // the group 2, 0, 0
                                     "01 0  1 1"   // a run of 1 and a plus, a run of 0 and a minus
                                     "0000000 11"  // 14, beyond the 12 open positions: one large level, up to 3
                                     "0"));        // it is not the first
  EXPECT_EQ(limits.coefficients, 0);
}

TEST(RefinementCabac, OneMacroblock) {
  RefinementMb mb = makeMacroblock();
  mb.quality.codedFlags = 1;
  mb.layer.levels[CoefficientArray::kLumaCount + 64 + 4] = 1;  // the first Cr block, scan position 2
  const RefinementSlice slice = {.mbs = {&mb}, .cycleLengths = {16}, .chromaStart = 2};

  BinWriter bins;
  CabacRefinementSymbols symbols(bins);
  WalkLimits limits;
  CycleWalk walk(symbols, slice, limits, nullptr);
  walk.codeSliceStart();
  EXPECT_TRUE(walk.codeCycle());

  EXPECT_EQ(bins.text,
            "b:1 b:0 "                                  // chroma starts at 2
            "73:1 73:0 73:0 76:0 77:1 81:1 "            // the pattern
            "93:1 94:0 95:0 93:0 "                      // the flags of the first quadrant
            "471:1 472:1 "                              // the DC moves inwards
            "135:0 136:1 b:0 248:0 "                    // +1 at position 2
            "197:0 137:1 b:1 248:1 suffix252:1 198:1 "  // not the last: -3 at position 3, which is
            "97:0 97:0 101:0 101:0 101:0 101:0 "        // no chroma DC, and no AC in Cb
            "101:1 152:0 153:1 b:0 267:0 214:1 "        // +1 at position 2, the last
            "102:0 103:0 101:0 ");
}

}  // namespace
}  // namespace quarvel
