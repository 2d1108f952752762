/*
 * Drives the macroblocks of a slice through parsing, motion derivation, reconstruction and, if
 * there is a deblocker, filtering behind them. A coded slice follows the header's address order
 * until its end flag and stops at the first failure. A concealed slice walks all addresses of the
 * picture with made-up records and carries on past failures.
 */
#include "decoder/slice/slice_reconstructor.h"

#include <tuple>

#include "common/base/report.h"
#include "decoder/entropy/macroblock_syntax_reader.h"

namespace quarvel {
namespace {

// Temporal direct motion is tried only in B slices, and if it cannot be derived the copy below
// takes over. In BaseLayer mode the copy is a default that deriveMotion replaces wherever the base
// is used.
void setConcealedMotion(const MacroblockNeighbourhood& neighbourhood, ConcealmentMode mode) {
  MacroblockRecord& mb = neighbourhood.getCurrent();
  mb.clearMvds();
  if (mode == ConcealmentMode::TemporalDirect && neighbourhood.getSliceHeader().isB() &&
      neighbourhood.deriveTemporalDirectMotion(MacroblockNeighbourhood::kAllQuadrantsMask, true)) {
    return;
  }
  // A copy of the first reference, which is also what a P picture of skipped macroblocks comes to.
  mb.m_eMode = MbMode::Inter16x16;
  mb.m_uiDirections = kList0 * kAllQuadrants;
  mb.m_acMotion[0].reset(kFirstRef);
  mb.m_acMotion[1].reset(kRefUnused);
}

}  // namespace

// The access, its header and the pictures are held by reference and must outlive this object.
SliceReconstructor::SliceReconstructor(ControlManager& tools, const SliceAccess& access, const SlicePictures& pictures,
                                       RowDeblocker* deblocker)
    : m_rcAccess(access),
      m_rcHeader(access.getSliceHeader()),
      m_rcPictures(pictures),
      m_pcDeblocker(deblocker),
      m_cReconstructor(tools, m_rcHeader, pictures) {
  tools.initSlice(m_rcHeader);
}

ResultCode SliceReconstructor::reconstructSlice(const CodedSlice& slice) {
  if (!slice.isConcealed()) return decodeMacroblocks(slice.getData());
  reconstructVirtualSlice(slice.concealment);
  return ResultCode::Ok;
}

ResultCode SliceReconstructor::decodeMacroblocks(const BitReadBuffer& bits) {
  MacroblockSyntaxReader reader(bits, m_rcHeader);
  int qp = m_rcHeader.getSliceQp();
  for (int address = m_rcHeader.first_mb_in_slice; address != kNoMb; address = m_rcHeader.getNextMbAddress(address)) {
    MacroblockNeighbourhood neighbourhood = startMb(address, qp);
    bool endOfSlice = false;
    if (const ResultCode result = reader.readMacroblock(neighbourhood, endOfSlice); result != ResultCode::Ok) {
      return reportFailure(result, "cannot read macroblock %d", address);
    }
    // Read before reconstruction, which may replace the record's QP when an AVC base is rewritten.
    // The next macroblock's delta applies to the parsed value.
    qp = neighbourhood.getCurrent().m_iQp;
    if (const ResultCode result = reconstructMb(neighbourhood, address); result != ResultCode::Ok) {
      return reportFailure(result, "macroblock %d predicts from something that is not there", address);
    }
    if (!endOfSlice) continue;
    // An end flag is accepted only if nothing but the stop bit remains.
    if (reader.endsAtStopBit()) return ResultCode::Ok;
    return reportFailure(ResultCode::Failure, "the slice ends at macroblock %d before its data does", address);
  }
  // Reached when the addresses run out without an end flag.
  return reportFailure(ResultCode::Failure, "a slice goes on after the last macroblock");
}

ResultCode SliceReconstructor::reconstructMb(MacroblockNeighbourhood& neighbourhood, int address) {
  TRY(m_cReconstructor.deriveMotion(neighbourhood));
  TRY(m_cReconstructor.reconstructMb(neighbourhood));
  // Only finished macroblocks are reported. After a failure the deblocker's count stays at the
  // gap, and the remaining rows wait for finishPicture.
  if (m_pcDeblocker) m_pcDeblocker->noteFinishedMb(address);
  return ResultCode::Ok;
}

MacroblockNeighbourhood SliceReconstructor::startMb(int address, int lastQp) const {
  const MacroblockNeighbourhood neighbourhood = m_rcAccess.startMb(address, lastQp);
  // The reader writes only the levels of coded blocks.
  if (m_rcPictures.keepsCoefficients || m_rcHeader.avc_rewrite_flag) neighbourhood.getCurrent().getLevels().clear();
  return neighbourhood;
}

void SliceReconstructor::reconstructVirtualSlice(ConcealmentMode mode) {
  for (int address = 0; address < m_rcAccess.getMbCount(); ++address) {
    MacroblockNeighbourhood neighbourhood = startMb(address, m_rcHeader.getSliceQp());
    MacroblockRecord& mb = neighbourhood.getCurrent();
    setConcealedMotion(neighbourhood, mode);
    // Outside the crop window the base has nothing to offer, so the copy of the first reference
    // stands there.
    mb.m_bBaseMode = mode == ConcealmentMode::BaseLayer && neighbourhood.isInCropWindow();
    // The base is looked up only in base mode. An intra base supplies texture and no residual.
    mb.m_bResidualPrediction = mb.m_bBaseMode && neighbourhood.getBase()->isInter();
    // Where the reference is lost as well, the prediction is zero.
    std::ignore =
        mb.m_bBaseMode ? reconstructMb(neighbourhood, address) : m_cReconstructor.reconstructMb(neighbourhood);
  }
}

}  // namespace quarvel
