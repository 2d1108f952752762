/*
 * Adjusts stored macroblock records in place to what the base layer implies, visiting the
 * macroblocks of one slice.
 */
#include "encoder/slice/base_layer_passes.h"

#include "common/recon/macroblock_residual.h"

namespace quarvel {
namespace {

template <class Visitor>
void visitMbs(const SliceContext& slice, Visitor visit) {
  (void)slice.forEachMb([&](MacroblockNeighbourhood& mb, bool) {
    visit(mb);
    return ResultCode::Ok;
  });
}

void rewriteMb(MacroblockRecord& record, const MacroblockRecord& base, Transformer& transformer) {
  if (record.isIntraBase() && base.isIntra()) {
    record.m_eMode = base.m_eMode;
    record.m_aiIntraModes = base.m_aiIntraModes;
    record.m_uiIntraChromaMode = base.m_uiIntraChromaMode;
  }
  // Tested before the base levels are added, so that the record's own luma coefficients decide.
  if (record.getLumaCbp() == 0) record.m_bTransform8x8 = base.m_bTransform8x8;
  transformer.setQp(record.m_iQp, Rounding::Intra);
  // The two layers may have different QPs, so the base's is passed beside the one set in the
  // transformer.
  addBaseLevels(transformer, record, record.getLevels().data(), base.getLevels().data(), base.m_iQp);
}

}  // namespace

void inheritBaseTransformSize(const SliceContext& slice) {
  visitMbs(slice, [](MacroblockNeighbourhood& mb) {
    MacroblockRecord& record = mb.getCurrent();
    if (record.m_bResidualPrediction && mb.isBaseResidualUsable() && record.getLumaCbp() == 0) {
      record.m_bTransform8x8 = mb.getBase()->m_bTransform8x8;
    }
  });
}

void rewriteAvcMacroblocks(const SliceContext& slice, Transformer& transformer) {
  const bool otherDependency = slice.header.dependency_id != slice.header.baseLayerId;
  visitMbs(slice, [&](MacroblockNeighbourhood& mb) {
    MacroblockRecord& record = mb.getCurrent();
    if (record.isIntraBase() || (record.isInter() && record.m_bResidualPrediction)) {
      rewriteMb(record, *mb.getBase(), transformer);
    }
    // A macroblock without coefficients sends no QP delta, so a decoder carries the last QP on;
    // Intra 16x16 always sends one. This must follow rewriteMb, which scales with the record's own
    // QP and can change its mode.
    if (otherDependency && record.m_uiCbpBits == 0 && !record.isIntra16x16()) {
      record.m_iQp = static_cast<int8_t>(mb.getLastQp());
    }
  });
}

}  // namespace quarvel
