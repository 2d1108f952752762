/*
 * Takes the macroblocks of a slice through its coding passes, in coding order and with the QP of
 * one macroblock handed to the next. First passes go through decideSlice or the similar loop of
 * encodeAvcSlice, which open the slice; encodeResidualSlice and repeatSlice use
 * SliceContext::forEachMb and so need a slice that an earlier pass has opened. Passes that write
 * prepare the tools with initSliceForEncoding first, while estimation uses initSliceData and
 * writes no syntax. The first failure ends a pass and is returned.
 */
#include "encoder/slice/slice_data_encoder.h"

#include "common/base/report.h"
#include "encoder/search/weight_estimation.h"
#include "encoder/slice/motion_info_file.h"
#include "encoder/slice/pair_decision.h"

namespace quarvel {
namespace {

// Gives the slice its macroblocks one by one: decide(mb, cost) codes one, then finish(mb, isLast) is called for it. In
// an MBAFF frame both codings of a pair are decided first, and choose(pair) keeps one of them.
template <class Decide, class Choose, class Finish>
ResultCode decideSlice(const SliceContext& slice, const MacroblockRequest& request, Decide decide, Choose choose,
                       Finish finish) {
  const SliceAccess access = slice.open();
  const bool mbaff = slice.header.isMbaffFrame();
  int lastQp = slice.header.getSliceQp();
  return slice.forEachAddress([&](int address) {
    // A pair is decided as a whole at its even address: at address 6 both codings of 6 and 7 are
    // tried and one is kept, at address 7 this block is passed over and the macroblock is just
    // finished. Hence finish never sees the losing coding.
    if (mbaff && address % 2 == 0) {
      PairDecision pair(access, address, lastQp, request);
      TRY(pair.tryBoth(decide));
      TRY(choose(pair));
    }
    MacroblockNeighbourhood mb = mbaff ? access.getNeighbourhood(address, lastQp) : access.startMb(address, lastQp);
    double cost = 0;
    if (!mbaff) TRY(decide(mb, cost));
    TRY(finish(mb, address == slice.lastMb));
    // Read after finish, so that a QP changed by deciding or finishing is what the next macroblock
    // starts from.
    lastQp = mb.getCurrent().m_iQp;
    return ResultCode::Ok;
  });
}

ResultCode keepCheaper(PairDecision& pair) {
  pair.keep(pair.isFieldCheaper());
  return ResultCode::Ok;
}

ResultCode doNothing(MacroblockNeighbourhood&, bool) { return ResultCode::Ok; }

// Runs the usual walk with a file in place of the estimation. For a pair it reads the macroblocks
// of the trials first and the field decision after them, the order in which estimateSlice writes
// them; the costs stay unset, as the file makes the choice.
ResultCode readEstimates(const SliceContext& slice, MotionInfoFile& file) {
  const auto read = [&](MacroblockNeighbourhood& mb, double&) { return file.readMb(mb); };
  const auto choose = [&](PairDecision& pair) {
    bool field = false;
    TRY(file.readPairDecision(field));
    pair.keep(field);
    return ResultCode::Ok;
  };
  return decideSlice(slice, {}, read, choose, doNothing);
}

}  // namespace

ResultCode SliceDataEncoder::encodeAvcSlice(const SliceContext& slice, Picture& picture, double lambda) {
  if (slice.header.isB() && !slice.colocated) {
    return reportFailure(ResultCode::Failure, "the B picture of order count %d has no co-located picture",
                         slice.header.getPoc());
  }
  m_rcTools.initSliceForEncoding(slice.header);
  const SliceAccess access = slice.open();
  int lastQp = slice.header.getSliceQp();
  return slice.forEachAddress([&](int address) {
    MacroblockNeighbourhood mb = access.startMb(address, lastQp);
    TRY(m_rcTools.getMacroblockEncoder().encodeAvcModeMb(mb, picture, lambda));
    TRY(m_rcTools.getSyntaxWriter().writeMacroblock(mb, address == slice.lastMb));
    lastQp = mb.getCurrent().m_iQp;
    return ResultCode::Ok;
  });
}

ResultCode SliceDataEncoder::encodeKeySlice(const SliceContext& slice, const MacroblockRequest& request) {
  m_rcTools.initSliceForEncoding(slice.header);
  const auto decide = [&](MacroblockNeighbourhood& mb, double& cost) { return decideKeyMb(slice, mb, request, cost); };
  const auto write = [&](MacroblockNeighbourhood& mb, bool isLast) {
    return m_rcTools.getSyntaxWriter().writeMacroblock(mb, isLast);
  };
  return decideSlice(slice, request, decide, keepCheaper, write);
}

// The request comes by value, because the permission for base intra belongs to this macroblock
// alone and must not carry over to the next.
ResultCode SliceDataEncoder::decideKeyMb(const SliceContext& slice, MacroblockNeighbourhood& mb,
                                         MacroblockRequest request, double& cost) {
  MacroblockEncoder& encoder = m_rcTools.getMacroblockEncoder();
  request.baseIntraAllowed = slice.isBaseIntraAllowed(mb);
  return slice.header.isIntra() ? encoder.encodeIntraMb(mb, request, cost) : encoder.encodeInterMb(mb, request, cost);
}

ResultCode SliceDataEncoder::estimateSlice(const SliceContext& slice, const MacroblockRequest& request,
                                           MotionInfoFile* motionFile) {
  if (motionFile && motionFile->isReading()) return readEstimates(slice, *motionFile);

  // Other pictures are recorded when they have been coded; a pair's losing trial exists only now.
  const bool recordTrials = motionFile && motionFile->isWriting() && slice.header.isMbaffFrame();
  const auto decide = [&](MacroblockNeighbourhood& mb, double& cost) {
    TRY(estimateMb(slice, mb, request, cost));
    return recordTrials ? motionFile->writeMb(mb.getCurrent()) : ResultCode::Ok;
  };
  const auto choose = [&](PairDecision& pair) {
    if (recordTrials) TRY(motionFile->writePairDecision(pair.isFieldCheaper()));
    return keepCheaper(pair);
  };
  m_rcTools.initSliceData(slice.header);
  return decideSlice(slice, request, decide, choose, doNothing);
}

// Lets a top macroblock be skipped freely, but a bottom one only if its field flag is the inferred
// one. For example, a bottom macroblock coded as field where frame is inferred may not be skipped:
// with a skipped top one, nothing would tell the decoder that the pair is field.
ResultCode SliceDataEncoder::estimateMb(const SliceContext& slice, MacroblockNeighbourhood& mb,
                                        MacroblockRequest request, double& cost) {
  request.baseIntraAllowed = slice.isBaseIntraAllowed(mb);
  // A pair that is skipped whole sends no field flag.
  request.skipAllowed = mb.isTopMb() || mb.getCurrent().m_bField == mb.getInferredFieldFlag();
  return m_rcTools.getMacroblockEncoder().estimateMb(mb, request, cost);
}

ResultCode SliceDataEncoder::encodeResidualSlice(const SliceContext& slice, const MacroblockRequest& intra,
                                                 const ResidualRequest& inter) {
  m_rcTools.initSliceForEncoding(slice.header);
  MacroblockEncoder& encoder = m_rcTools.getMacroblockEncoder();
  MacroblockRequest intraRequest = intra;
  return slice.forEachMb([&](MacroblockNeighbourhood& mb, bool isLast) {
    MacroblockRecord& record = mb.getCurrent();
    // The record may still hold the QP of an earlier pass; coding starts again from that of the
    // slice.
    record.m_iQp = static_cast<int8_t>(slice.header.getSliceQp());
    // The type found in the record picks the path: an intra macroblock goes through intra coding
    // again, any other has just its residual coded again.
    if (record.isIntra()) {
      double cost = 0;
      intraRequest.baseIntraAllowed = slice.isBaseIntraAllowed(mb);
      TRY(encoder.encodeIntraMb(mb, intraRequest, cost));
    } else {
      TRY(encoder.reencodeResidual(mb, inter));
    }
    return m_rcTools.getSyntaxWriter().writeMacroblock(mb, isLast);
  });
}

ResultCode SliceDataEncoder::repeatSlice(const SliceContext& slice) {
  m_rcTools.initSliceForEncoding(slice.header);
  return slice.forEachMb([&](MacroblockNeighbourhood& mb, bool isLast) {
    return m_rcTools.getSyntaxWriter().writeMacroblock(mb, isLast);
  });
}

// Resets the table first, so a header without explicit weights ends with the defaults even if it
// held weights before. Otherwise each active reference gets its own entry, which needs the
// reference lists to be filled up to the active count, as their entries are dereferenced.
void SliceDataEncoder::initWeightedPrediction(SliceHeader& header, const Picture& source, const ReferenceLists& lists) {
  WeightedPredTable& table = header.weights;
  table = {};
  if (!header.hasExplicitWeights()) return;

  const Picture& view = source.getView(header.getPicStructure());
  for (int list = 0; list < header.getNumLists(); ++list) {
    for (int refIdx = 0; refIdx < header.getNumRefIdxActive(list); ++refIdx) {
      const Picture& reference = *lists.get(header.getPicStructure(), list).getEntry(refIdx);
      // Starting from the default entry leaves the chroma weights at their defaults; luma alone is
      // estimated.
      std::array<int, kPlanes> weights = table.getDefaultEntry().weight;
      weights[kLuma] = estimateWeight(view[kLuma], reference[kLuma], {view.getFormat().width, view.getFormat().height},
                                      table.luma_log_weight_denom);
      table.setWeights(list, refIdx, weights);
    }
  }
}

}  // namespace quarvel
