/*
 * Searches the intra prediction modes of a macroblock and offers the best candidate of each kind
 * to the pool. One call settles chroma first and keeps it in m_cChroma; each luma kind then starts
 * anew in the work candidate, takes that chroma over and chooses its own modes. Blocks of the 4x4
 * and 8x8 kinds predict from samples that earlier blocks have reconstructed, so the winner of one
 * block must stand in the samples before the next begins. Outside the fast decision, a budget
 * drawn from the pool's best cost ends a kind as soon as it cannot win.
 */
#include "encoder/mode/intra_estimator.h"

#include <limits>

#include "common/picture/picture.h"
#include "encoder/entropy/rate_counter.h"
#include "encoder/mode/low_complexity.h"

namespace quarvel {
namespace {

constexpr int kVerticalChromaMode = 2;
constexpr int kLikelyModeBits = 1;
// The flag that rejects the predicted mode, and three bits to pick one of the other eight.
constexpr int kUnlikelyModeBits = 4;
constexpr int kLeastBlockBits = 1;
constexpr int kQpDeltaBits = 1;
// A quadrant without levels does not send its four empty blocks. Intra8x8 is granted as much for its single one.
constexpr int kUncodedQuadrantRefund = 4 * kLeastBlockBits;
// The shortest intra mb_type of a P slice, the shortest pattern and the bit for the QP.
constexpr int kLeastHeaderBits = 7;

// What the low-complexity decision adds for each quadrant of an Intra4x4 macroblock.
constexpr int kQuadrantBits = 6;

// The sides count in units of 4 samples, so a block with the 8x8 transform has side 2.
constexpr Partition areaOf(const MacroblockRecord& record, int block) {
  const uint8_t side = record.m_bTransform8x8 ? 2 : 1;
  return {static_cast<uint8_t>(block), side, side};
}

// Beside an MBAFF pair that is half inter, constrained intra prediction leaves part of the left edge available. Not
// every decoder follows clause 8.3 for Intra8x8 and for vertical chroma prediction there, and the AVC layer has to play
// in all of them.
bool hasDisputedLeftEdge(const MacroblockNeighbourhood& mb) {
  if (!mb.isMbaff() || !mb.getSliceHeader().isAvcSlice()) return false;
  constexpr int kLeftEdge = kNoLeft | (kNoLeft | kNoAboveLeft) << 4;
  const int missing = mb.getIntraAvailability() & kLeftEdge;
  // An edge that is wholly there or wholly missing is undisputed; only a partly missing one
  // counts.
  return missing != 0 && missing != kLeftEdge;
}

}  // namespace

// Needs the final mb_type and the coded luma and chroma. With 5 bits for the type, 3 for the
// pattern and 40 for the residual, the candidate is charged 49.
void estimateRate(const DecisionContext& context, MacroblockCandidate& candidate, int typeBits) {
  candidate.updateCbp();
  candidate.bits =
      typeBits + countCodedBlockPattern(candidate.getNeighbourhood()) + candidate.getResidualBits() + kQpDeltaBits;
  candidate.cost = context.rdCost.getCost(candidate.bits, candidate.totalDistortion());
}

IntraEstimator::IntraEstimator(DecisionContext& context, CandidatePool& pool)
    : m_rcContext(context), m_rcPool(pool), m_rcPredictor(context.tools.getIntraPredictor()), m_cResidual(context) {}

MacroblockCandidate& IntraEstimator::start(MbMode mode) {
  MacroblockCandidate& work = m_rcPool.start(mode);
  work.record.m_bBaseMode = work.record.isIntraBase();
  // Loaded at each start, as the work candidate may be another object since the pool last swapped.
  work.samples.loadIntraNeighbours(m_rcContext.request.reconstruction->getMb(m_rcContext.mb->getLocation()));
  return work;
}

// A candidate that repeats the base gets a range of one: base mode 2 gives 2 up to 3, so the
// callers' loops need no special case.
IntraEstimator::ModeRange IntraEstimator::modesToTry(const MacroblockRecord& record, int count, int modeOfBase) {
  return record.isIntraBase() ? ModeRange{modeOfBase, modeOfBase + 1} : ModeRange{0, count};
}

// False when the mode of the base macroblock needs a neighbour that this one does not have.
bool IntraEstimator::decideChromaMode(MbMode mode) {
  // The predictor keeps this setting, and the luma kinds tried later in the same call rely on it.
  m_rcPredictor.setAvailability(m_rcContext.mb->getIntraAvailability());
  MacroblockCandidate& work = start(mode);
  const MacroblockRecord* base = m_rcContext.mb->getBase();
  const ModeRange modes = modesToTry(work.record, kIntraChromaModes, base ? base->m_uiIntraChromaMode : 0);
  m_cChroma.cost = CodingCost::kUndecided;
  for (int chromaMode = modes.begin; chromaMode < modes.end; ++chromaMode) {
    if (chromaMode == kVerticalChromaMode && hasDisputedLeftEdge(*m_rcContext.mb)) continue;
    if (m_rcPredictor.predictChroma(work.samples, chromaMode) != ResultCode::Ok) continue;
    copyChroma(work.prediction, work.samples);
    work.record.m_uiIntraChromaMode = static_cast<uint8_t>(chromaMode);
    m_cResidual.encodeChroma(work);
    // The I_BL candidate takes its chroma mode from the base and sends none, so it is not charged
    // for one.
    if (!work.record.isIntraBase()) work.chroma.bits += countIntraChromaPredMode(work.getNeighbourhood());
    const double cost = m_rcContext.rdCost.getCost(work.chroma.bits, work.getChromaDistortion());
    // Among equal costs the lower mode stays, as it was tried first. The winner moves to m_cChroma
    // because the work candidate is reused for the next mode and then for luma.
    if (cost >= m_cChroma.cost) continue;
    m_cChroma.cost = cost;
    m_cChroma.copyChromaFrom(work);
  }
  return m_cChroma.isDecided();
}

// Leaves the cost of the low-complexity decision in the candidate.
bool IntraEstimator::estimateIntra16x16(MacroblockCandidate& work, const CostBudget& budget) {
  if (budget.isExceeded()) return false;
  const Block luma = work.samples[kLuma];
  const MacroblockRecord* base = m_rcContext.mb->getBase();
  const ModeRange modes = modesToTry(work.record, kIntra16x16Modes, base ? base->getIntra16x16PredMode() : 0);
  int bestMode = 0;
  for (int mode = modes.begin; mode < modes.end; ++mode) {
    if (m_rcPredictor.predict16x16(luma, mode) != ResultCode::Ok) continue;
    const bool fast = isFast(work.record);
    // The fast decision ranks the modes by the Hadamard cost of the bare prediction, and codes
    // only the winner.
    const int bits = fast ? 0 : m_cResidual.encodeIntra16x16Luma(work).bits;
    const double cost = m_rcContext.rdCost.getCost(
        bits, m_rcContext.getDistortion(fast ? Metric::Hadamard : Metric::Sse, kLuma, work.samples));
    if (cost >= work.cost) continue;
    work.cost = cost;
    bestMode = mode;
  }
  if (!work.isDecided()) return false;
  // A cost of 500 may stand for 499.6, so only 499 is held against the budget. It already includes
  // the bits of luma and is therefore passed as distortion with no bits beside it.
  const auto leastCost = static_cast<Distortion>(work.cost) - 1;  // the cost may have been rounded up
  if (!budget.affords(0, leastCost)) return false;
  // The samples hold whatever the last mode tried has left, so the winner is predicted again
  // before it is coded for good.
  if (m_rcPredictor.predict16x16(luma, bestMode) != ResultCode::Ok) return false;
  copyLuma(work.prediction, work.samples);
  work.luma = m_cResidual.encodeIntra16x16Luma(work);
  work.distortion[kLuma] = m_rcContext.getDistortion(Metric::Sse, kLuma, work.samples);
  // The mode number carries the prediction mode and both patterns, so it can only be set after
  // coding, and must be set before the bits of mb_type are counted.
  if (!work.record.isIntraBase()) work.record.m_eMode = intra16x16Mode(bestMode, work.chroma.mask, work.luma.mask != 0);
  return true;
}

bool IntraEstimator::predictBlock(MacroblockCandidate& work, int block, int mode) const {
  MacroblockRecord& record = work.record;
  const Block samples = work.samples[kLuma].offset(blockX(block), blockY(block));
  // The mode is recorded even if the prediction then fails. The callers overwrite it with the next
  // mode they try or with their final choice.
  record.m_aiIntraModes[block] = static_cast<int8_t>(mode);
  if (!record.m_bTransform8x8) return m_rcPredictor.predict4x4(samples, mode, block) == ResultCode::Ok;
  // An 8x8 block fills all four of its 4x4 entries, for block 2 the entries 2, 3, 6 and 7, so that
  // later blocks find it when they derive their likely mode.
  for (const int offset : {1, 4, 5}) record.m_aiIntraModes[block + offset] = static_cast<int8_t>(mode);
  return m_rcPredictor.predict8x8(samples, mode, block) == ResultCode::Ok;
}

// Over the prediction that stands in the samples.
IntraEstimator::CodedIntraBlock IntraEstimator::encodeBlockMode(MacroblockCandidate& work, int block,
                                                                int modeBits) const {
  // The prediction must be copied out before encodeLumaBlock, since the distortion is then
  // measured on the same samples as reconstruction.
  const Partition area = areaOf(work.record, block);
  const Block from = work.samples[kLuma].offset(area.x(), area.y());
  const Block to = work.prediction[kLuma].offset(area.x(), area.y());
  if (work.record.m_bTransform8x8) {
    copyBlock<8, 8>(to, from);
  } else {
    copyBlock<4, 4>(to, from);
  }
  CodedBlocks coded = m_cResidual.encodeLumaBlock(work, block);
  coded.bits += modeBits;
  const Distortion distortion = m_rcContext.getLumaDistortion(Metric::Sse, work.samples[kLuma], area);
  return {coded, distortion, m_rcContext.rdCost.getCostExact(coded.bits, distortion)};
}

std::optional<IntraEstimator::CodedIntraBlock> IntraEstimator::chooseModeByPrediction(MacroblockCandidate& work,
                                                                                      int block) const {
  const int likelyMode = work.getNeighbourhood().getPredIntraMode(block);
  Distortion bestCost = std::numeric_limits<Distortion>::max();
  int bestMode = 0;
  for (int mode = 0; mode < kIntraNxNModes; ++mode) {
    if (!predictBlock(work, block, mode)) continue;
    // At QP 28 a bit weighs 25, so an unlikely mode has to beat the likely one by more than 100 in
    // Hadamard cost, or by exactly 100 if it is the lower mode.
    const int penalty = mode == likelyMode ? 0 : kUnlikelyModeBits * lowComplexityWeight(work.record.m_iQp);
    const Distortion cost =
        m_rcContext.getLumaDistortion(Metric::Hadamard, work.samples[kLuma], areaOf(work.record, block)) + penalty;
    if (cost >= bestCost) continue;
    bestCost = cost;
    bestMode = mode;
  }
  // The choice is coded even here, because the blocks that follow predict from its reconstruction.
  // The coded cost is then replaced by the one the modes were compared with.
  predictBlock(work, block, bestMode);
  CodedIntraBlock result = encodeBlockMode(work, block, 0);
  result.cost = static_cast<double>(bestCost);
  return result;
}

// Among equal costs the lowest mode wins. The likely mode goes first, as it often costs less than the others' bits
// alone.
std::optional<IntraEstimator::CodedIntraBlock> IntraEstimator::chooseModeByCoding(MacroblockCandidate& work,
                                                                                  int block) const {
  if (work.record.isIntraBase()) {
    if (!predictBlock(work, block, m_rcContext.mb->getBase()->m_aiIntraModes[block])) return {};
    return encodeBlockMode(work, block, -kLeastBlockBits);  // no mode is sent, and an empty block is free
  }
  const int likelyMode = work.getNeighbourhood().getPredIntraMode(block);
  const auto bitsOf = [&](int mode) { return mode == likelyMode ? kLikelyModeBits : kUnlikelyModeBits; };
  CodedIntraBlock best;
  int bestMode = likelyMode;
  if (predictBlock(work, block, likelyMode)) best = encodeBlockMode(work, block, kLikelyModeBits);
  // Any other mode pays at least 4 bits for itself and 1 for its block. Below the cost of those 5
  // bits without distortion the search can stop, and the samples already hold the likely mode's
  // result.
  if (best.cost < m_rcContext.rdCost.getCostExact(kUnlikelyModeBits + kLeastBlockBits, 0)) return best;

  for (int mode = 0; mode < kIntraNxNModes; ++mode) {
    if (mode == likelyMode || !predictBlock(work, block, mode)) continue;
    const CodedIntraBlock trial = encodeBlockMode(work, block, kUnlikelyModeBits);
    // The pair breaks ties by mode, which the order of trials cannot do with the likely mode
    // first. If that is 5, an equal mode 2 replaces it and an equal mode 7 does not.
    if (std::pair(trial.cost, mode) >= std::pair(best.cost, bestMode)) continue;
    best = trial;
    bestMode = mode;
  }
  predictBlock(work, block, bestMode);
  return encodeBlockMode(work, block, bitsOf(bestMode));
}

// Leaves the cost of the low-complexity decision in the candidate.
bool IntraEstimator::estimateIntraNxN(MacroblockCandidate& work, CostBudget budget) {
  const int blocksInQuadrant = work.record.m_bTransform8x8 ? 1 : 4;
  const bool sendsModes = !work.record.isIntraBase();
  const int refund = sendsModes ? kUncodedQuadrantRefund : 0;
  const int leastBlockBits = sendsModes ? kLikelyModeBits + kLeastBlockBits : 0;
  work.cost = 0;
  // Charges the least that all blocks can cost, with every quadrant refunded: 4 * (4 * 2 - 4) = 16
  // bits for Intra4x4, 4 * (2 - 4) = -8 for Intra8x8. Each block later adds only what exceeds its
  // least, which keeps the budget a lower bound.
  budget.spend(4 * (blocksInQuadrant * leastBlockBits - refund));
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    for (const int block : std::span(kBlockOrder).subspan(4 * quadrant, blocksInQuadrant)) {
      if (budget.isExceeded()) return false;
      const auto best = isFast(work.record) ? chooseModeByPrediction(work, block) : chooseModeByCoding(work, block);
      if (!best) return false;
      work.luma += best->coded;
      work.distortion[kLuma] += best->distortion;
      work.cost += best->cost;
      budget.spend(best->coded.bits - leastBlockBits, best->distortion);
    }
    // Levels in the quadrant void the refund that the budget was granted in advance. Without
    // levels the budget is right already, and the refund comes off the counted bits.
    if (work.luma.mask & blockMaskOf(quadrant)) {
      budget.spend(refund);
    } else {
      work.luma.bits -= refund;
    }
    work.cost += kQuadrantBits * lowComplexityWeight(work.record.m_iQp);
  }
  return true;
}

void IntraEstimator::estimateKind(Kind kind, MbMode mode, TypeRate typeRate) {
  if (kind == Kind::Intra8x8 && !m_rcContext.getHeader().getPps().transform_8x8_mode_flag) return;
  if (kind == Kind::Intra8x8 && hasDisputedLeftEdge(*m_rcContext.mb)) return;
  MacroblockCandidate& work = start(mode);
  // isFast reads this flag, so it has to be set before the budget is chosen. Intra8x8 is never
  // fast and is coded in full even in a low-complexity decision.
  work.record.m_bTransform8x8 = kind == Kind::Intra8x8;
  work.copyChromaFrom(m_cChroma);
  CostBudget budget = isFast(work.record) ? CostBudget() : CostBudget(m_rcContext.rdCost, m_rcPool.getBest().cost);
  budget.spend(kLeastHeaderBits + work.chroma.bits, work.getChromaDistortion());
  if (!(kind == Kind::Intra16x16 ? estimateIntra16x16(work, budget) : estimateIntraNxN(work, budget))) return;
  // A fast candidate keeps the cost its estimate has left and only needs its pattern; the others
  // have theirs replaced by the full rate and distortion.
  if (isFast(work.record)) {
    work.updateCbp();
  } else {
    const MacroblockNeighbourhood& mb = work.getNeighbourhood();
    estimateRate(m_rcContext, work, typeRate == TypeRate::AsInP ? countIntraMbTypeAsInP(mb) : countMbType(mb));
  }
  m_rcPool.keepBetterCandidate();
}

void IntraEstimator::estimate(std::initializer_list<Kind> order, TypeRate typeRate) {
  // Every kind in `order` shares this chroma. A kind that wins early lowers the best cost and so
  // tightens the budget of those after it.
  decideChromaMode(MbMode::IntraNxN);
  for (const Kind kind : order) {
    estimateKind(kind, kind == Kind::Intra16x16 ? MbMode::Intra16x16 : MbMode::IntraNxN, typeRate);
  }
}

void IntraEstimator::estimateLikeBase(Kind kind) {
  if (decideChromaMode(MbMode::IntraBase)) estimateKind(kind, MbMode::IntraBase, TypeRate::AsInP);
}

}  // namespace quarvel
