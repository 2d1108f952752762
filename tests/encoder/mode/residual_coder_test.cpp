/*
 * Codes the luma residual of a single macroblock and checks when a cheap level survives.
 * CheapResidual prepares header, base record and source; codeLuma() then takes them through slice,
 * macroblock and candidate set-up to the residual coder. The table varies quality level, temporal
 * level and base mode: the level is kept where the quality level is above 0 and the picture is a
 * key picture or the base is intra.
 */
#include "encoder/mode/residual_coder.h"

#include <gtest/gtest.h>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/picture.h"
#include "encoder/mode/mode_decision.h"

namespace quarvel {
namespace {

constexpr VideoFormat kFormat{16, 16};

// One inter macroblock over a base macroblock, and a source that differs from the zero prediction by a small step in
// one 4x4 block: its single level costs 3, which is cheap.
struct CheapResidual {
  CheapResidual(int qualityLevel, int temporalLevel, MbMode baseMode) {
    sps->pic_width_in_mbs = sps->frame_height_in_mbs = 1;
    header = SliceHeader(sps, pps);
    header.slice_type = SliceType::P;
    header.quality_level = qualityLevel;
    header.temporal_level = temporalLevel;
    header.baseLayerId = 0;
    MacroblockRecord& base = baseRecords.getRecord(0);
    base.m_eMode = baseMode;
    base.m_bInCropWindow = true;

    source.clear();
    for (int y = 0; y < 4; ++y) {
      // At QP 22 the H.264 step size is 8, and a flat difference of 2 over 4x4 samples has a
      // normalised DC of 4 * 2 = 8, which is exactly one level.
      for (int x = 0; x < 4; ++x) source[kLuma].at(x, y) = 2;
    }
  }

  // The luma blocks that keep levels.
  int codeLuma() {
    slice = records.initSlice(header);
    slice->setBase(&baseRecords);
    decision.context.initSlice(header);
    const MacroblockNeighbourhood mb = slice->startMb(0, kQp);
    decision.startMb(mb, {.lambda = 0, .source = &source}, Rounding::Inter);
    MacroblockCandidate& work = decision.pool.start(MbMode::Inter16x16);
    work.record.m_iQp = kQp;
    // A zero prediction makes the residual equal to the source; anything left in the candidate's
    // samples would change the levels.
    work.prediction.clear();
    decision.residual.encodeLuma(work, decision.context.dropping);
    return work.luma.mask;
  }

  static constexpr int kQp = 22;
  std::shared_ptr<SeqParameterSet> sps = std::make_shared<SeqParameterSet>();
  std::shared_ptr<PicParameterSet> pps = std::make_shared<PicParameterSet>();
  SliceHeader header;
  MacroblockDataArray records{kFormat}, baseRecords{kFormat};
  std::optional<SliceAccess> slice;
  Picture source{kFormat};
  ModeDecision decision{MotionSearchParams{}};
};

TEST(ResidualCoder, AQualityLayerKeepsCheapLevelsInKeyPicturesAndOverIntraBase) {
  const struct {
    const char* name;
    int qualityLevel, temporalLevel;
    MbMode baseMode;
    bool kept;
  } cases[] = {
      {"quality level 1, key picture", 1, 0, MbMode::Inter16x16, true},
      {"quality level 2, over intra base", 2, 2, MbMode::IntraNxN, true},
      {"quality level 1, over I_BL base", 1, 1, MbMode::IntraBase, true},
      {"quality level 1, non-key over inter base", 1, 1, MbMode::Inter16x16, false},
      {"quality level 0, key picture", 0, 0, MbMode::Inter16x16, false},
      {"quality level 0, over intra base", 0, 3, MbMode::IntraNxN, false},
  };
  for (const auto& row : cases) {
    // A fresh fixture for each row keeps the records and contexts of one case out of the next.
    CheapResidual fixture(row.qualityLevel, row.temporalLevel, row.baseMode);
    const int mask = fixture.codeLuma();
    EXPECT_EQ(mask != 0, row.kept) << row.name << ": coded luma blocks " << mask;
  }
}

}  // namespace
}  // namespace quarvel
