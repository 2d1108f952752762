#include "common/refinement/fgs_coder_base.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarvel {
namespace {

struct DcLevel {
  int block;  // raster
  int level;
};

// One Intra16x16 macroblock with DC levels only. A refinement layer at QP - 6 may add DC levels of its own.
class OneMacroblock : public FgsCoderBase {
 public:
  explicit OneMacroblock(const BaseQuality& picture) : FgsCoderBase(picture) {}

  void addLayer(const std::vector<DcLevel>& levels) {
    RefinementMb& mb = m_acMbs.front();
    mb.beginLayer();
    mb.layer.headerCoded = true;
    for (const DcLevel& dc : levels) mb.layer.levels[16 * dc.block] = dc.level;
    dequantizeAndMergeRange({.mbs = {&mb}, .qp = mb.layer.qp});
  }
};

// The blocks whose DC is the sum of D[0][0] and D[3][3] after the Hadamard transform, rather than their difference:
// row and column of the block have the same parity.
constexpr bool sumsDcs(int block) { return (block / 4 + block % 4) % 2 == 0; }

// Intra16x16 DCs of a refinement picture are dequantised with the weight of the scaling matrix, truncated layer by
// layer, and then transformed with (x + 2) >> 2; a 4x4 block of DC d alone has the samples (d + 32) >> 6. The sums
// below are the values of (H D H)[0][0] of blocks that add D[0][0] and D[3][3], and of blocks that subtract them.
TEST(FgsCoderBase, ScalesIntra16x16DcsBeforeTheirTransform) {
  constexpr int kNoMatrix = 0, kDefault = -1;
  struct Case {
    const char* name;
    int bitDepth;
    int qp;
    int dcWeight;  // of the intra luma 4x4 list
    std::vector<DcLevel> base;
    std::vector<DcLevel> layer;
    int sumSamples;  // the residual of each kind of block
    int differenceSamples;
  };
  const Case kCases[] = {
      // 10 << 0 times 209 / 16 is 130: 132 >> 2 is 33 and -128 >> 2 is -32; 65 >> 6 = 1 and 0 >> 6 = 0.
      {"weight 209 at QP 0", 8, 0, 209, {{15, 1}}, {}, 1, 0},
      // -2090 / 16 is truncated to -130.
      {"negative level", 8, 0, 209, {{15, -1}}, {}, 0, 1},
      // 13 x 10 is 130 as above.
      {"flat", 8, 0, kNoMatrix, {{15, 13}}, {}, 1, 0},
      {"weight 16", 8, 0, 16, {{15, 13}}, {}, 1, 0},
      // (10 << 4) x 209 / 16 is 2090: 2092 >> 2 = 523, -2088 >> 2 = -522; 555 >> 6 = 8, -490 >> 6 = -8.
      {"QP 24", 8, 24, 209, {{15, 1}}, {}, 8, -8},
      {"QP' 24 of 10 bits", 10, 12, 209, {{15, 1}}, {}, 8, -8},
      // Weight 6 at QP 9: (5 x 14 << 1) x 6 / 16 is 52, (7 x 14 << 1) x 6 / 16 is 73. 125 + 2 >> 2 is 31, -19 >> 2
      // is -5; both give 0.
      {"default matrix", 8, 9, kDefault, {{0, 5}, {15, 7}}, {}, 0, 0},
      // -(10 << 1) x 209 / 16 is -261 at QP 6, and 130 at QP 0: -131 gives -129 >> 2 = -33, 131 gives 33.
      {"two layers", 8, 6, 209, {{15, -1}}, {{15, 1}}, -1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sps = std::make_shared<SeqParameterSet>();
    sps->pic_width_in_mbs = sps->frame_height_in_mbs = 1;
    sps->bit_depth_luma = sps->bit_depth_chroma = c.bitDepth;
    if (c.dcWeight != kNoMatrix) {
      sps->seq_scaling_matrix_present_flag = true;
      ScalingList& intraLuma = sps->scalingLists.lists[0];
      intraLuma.scaling_list_present_flag = true;
      intraLuma.useDefault = c.dcWeight == kDefault;
      intraLuma.values.fill(kFlatWeight);
      intraLuma.values[0] = static_cast<uint8_t>(c.dcWeight);
    }
    SliceHeader header(sps, std::make_shared<PicParameterSet>());
    header.slice_type = SliceType::I;
    const VideoFormat format = sps->getVideoFormat();
    MacroblockDataArray records(format);
    const ReferenceLists lists;
    MacroblockRecord& record = records.initSlice(header, &lists).startMb(0, c.qp).getCurrent();
    record.m_eMode = intra16x16Mode(0, 0, false);
    record.m_iQp = static_cast<int8_t>(c.qp);
    for (const DcLevel& dc : c.base) record.getLevels()[16 * dc.block] = dc.level;

    OneMacroblock coder({.header = header, .records = records, .lists = lists});
    if (!c.layer.empty()) coder.addLayer(c.layer);
    Picture frame(format), residual(format);
    const int grey = 1 << (c.bitDepth - 1);
    for (int y = 0; y < kMbSize; ++y)
      for (int x = 0; x < kMbSize; ++x) frame[kLuma].at(x, y) = static_cast<Sample>(grey);
    coder.reconstructPicture(frame, residual);

    std::vector<int> expected, found;  // a DC alone gives a block equal samples
    for (int block = 0; block < 16; ++block) {
      expected.push_back(grey + (sumsDcs(block) ? c.sumSamples : c.differenceSamples));
      found.push_back(frame[kLuma].at(blockX(block) + 3, blockY(block) + 3));
    }
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace quarvel
