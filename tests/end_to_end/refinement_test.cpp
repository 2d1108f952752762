/*
 * Supplies the RoundTrip suite of the shared header with configurations that use refinement, and
 * checks how the encoder and the decoder report refinement levels in their output. Most rows build
 * their layer keys through refined, and makeRows adds the ones that are to run with both entropy
 * coders.
 */
#include "tests/end_to_end/encoding.h"

namespace quarvel {
namespace {

// std::to_string writes six decimals, so refined(2) gives "QP=36 NumFGSLayers=2.000000 ". The
// extra keys come last, and rows that pass their own QP rely on the later value taking effect.
std::string refined(double levels, const std::string& keys = "") {
  return "QP=36 NumFGSLayers=" + std::to_string(levels) + " " + keys;
}

std::vector<Row> makeRows() {
  std::vector<Row> rows = {
      {"InBothLayers", {refined(1), kDyadic + refined(2)}},
      {"SameSizeAbove", {refined(1), kFiner}},
      {"BaseQuality0", {refined(2), kDyadic + "BaseQuality=0"}},
      {"BaseQuality1", {refined(2, "FGSMotion=2"), kDyadic + "BaseQuality=1"}},
      {"ClosedLoop", {refined(2, "ClosedLoop=2")}},
      {"AdaptiveReferenceByLevel", {refined(2, "FRExt=1")}, "GOPSize=1", "-ar 18 16 -fs 0"},
      {"VectorMode", {refined(2, "FGSVectorMode=1 FGSVector0=2 FGSVector1=4 FGSVector2=10")}},
      {"SliceGroups", {refined(2, "NumSlicGrpMns1=1 SlcGrpMapType=1 FGSMotion=1")}},
      {"TenBits", {refined(1, "BitDepthLuma=10 BitDepthChroma=10 FRExt=1")}},
      {"DownToQpZero", {refined(3, "QP=9")}},
      // Many macroblocks keep their motion beside others that refine theirs, and the mvd contexts count both.
      {"MotionBesideKeptMotion",
       {refined(2, "QP=26 FGSMotion=1 SourceWidth=176 SourceHeight=144")},
       "GOPSize=8 FramesToBeEncoded=9 NumberReferenceFrames=1",
       "-cabac"},
  };
  // The coder's name is part of each row's name because GoogleTest rejects duplicate parameter
  // names within a suite.
  for (const std::string coder : {"vlc", "cabac"}) {
    const std::string option = "-" + coder;
    rows.push_back({"OneLevel_" + coder, {refined(1)}, "", option});
    rows.push_back({"Matrices_" + coder, {refined(2, "FRExt=2")}, "", option});
    rows.push_back({"ThreeLevels_" + coder, {refined(3, "FRExt=1 MaxDeltaQP=2")}, "", option});
    rows.push_back(
        {"Motion_" + coder, {refined(2, "FGSMotion=1 FRExt=1"), kDyadic + refined(1, "FGSMotion=2")}, "", option});
    rows.push_back(
        {"AdaptiveReference_" + coder, {refined(2, "FGSMotion=2")}, "GOPSize=1", "-ar 18 16 -ref 0.5 " + option});
    rows.push_back({"AlignedFragments_" + coder, {refined(2, "FGSGroupingSize=4")}, "", "-pd 1 " + option});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Refinement, RoundTrip, testing::ValuesIn(makeRows()), testing::PrintToStringParamName());

TEST(RefinementLines, BothProgramsNameEachLevel) {
  const Encoding encoding({"", {refined(1), kDyadic + refined(2, "FGSMotion=1")}, "FramesToBeEncoded=5"});
  EXPECT_TRUE(encoding.tryEncode().mentions("     2: PR   T1 L1 Q2   QP"));
  // Stored under a name of its own so that the decoder's command line can refer to it.
  encoding.write("coded.264", encoding.encode());
  const Outcome decoded = encoding.run("Ostrane coded.264 decoded.yuv");
  EXPECT_TRUE(decoded.mentions("  FGS      0 ( LId 0, TL 0, QL 1, PrRef,        MR 0, QP 27, FRAME )\n"))
      << decoded.output;
  // The text stops after "QP", so the value itself is left open. MR is 1 here and 0 in the line
  // above, in step with FGSMotion, which only the upper layer sets.
  EXPECT_TRUE(decoded.mentions("  Frame    2 ( LId 1, TL 1, QL 2, PrRef,        MR 1, QP")) << decoded.output;
}

}  // namespace
}  // namespace quarvel
