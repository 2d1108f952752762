/*
 * Turns a candidate's prediction into levels and back into samples, gives up levels that are not
 * worth their bits, and counts the bits of the rest. Luma runs from encodeLuma over quadrants to
 * transform blocks, whose bits, masks and scores are added up on the way back. The base layer
 * enters as getBaseUse says: not at all, as dequantized coefficients, or as levels subtracted from
 * the new ones. The inverse transforms work on the samples in place, so the prediction has to
 * stand there first. The coefficient counts in the record must follow the levels, since CAVLC
 * takes its contexts from them.
 */
#include "encoder/mode/residual_coder.h"

#include <algorithm>
#include <bit>

#include "encoder/entropy/rate_counter.h"

namespace quarvel {
namespace {

// Levels whose score does not exceed these are not worth their bits.
constexpr int kCheapQuadrantScore = 4;
constexpr int kCheapLumaScore = 5;
constexpr int kCheapChromaAcScore = 3;
// A quadrant that passes the cheap test scores at least 5, so two of them reach 10 and exceed the
// limit of 5 for the whole luma. encodeLuma relies on this when it looks for a single quadrant to
// drop.
static_assert(2 * (kCheapQuadrantScore + 1) > kCheapLumaScore);

// One bit for each of the four blocks. A plane without AC levels pays this when the other plane
// has some, because the coded block pattern covers both.
constexpr int kEmptyChromaAcBits = 4;
constexpr int kChromaBlocks = 4;
constexpr int k4x4Coefficients = 16;
constexpr int k8x8Coefficients = 64;
constexpr int kChromaCoefficients = k4x4Coefficients * kChromaBlocks;
constexpr unsigned kAllLumaBlocks = 0xFFFF;
enum ChromaPattern : unsigned { kNoChroma, kChromaDcOnly, kChromaDcAndAc };

constexpr int firstChromaCoefficient(int plane) {
  return CoefficientArray::kLumaCount + (plane - kCb) * kChromaCoefficients;
}

// Blocks are numbered by rows of four. Block 10 opens quadrant 3, so its coefficients start at 192
// with the 8x8 transform and at 160 with the 4x4 one.
int firstLumaCoefficient(const MacroblockRecord& record, int block) {
  return record.m_bTransform8x8 ? k8x8Coefficients * quadrantOf(block) : k4x4Coefficients * block;
}

// The first 4x4 block of each transform block of a quadrant.
std::span<const uint8_t> transformBlocksOf(const MacroblockRecord& record, int quadrant) {
  // The four blocks of a quadrant are neighbours in kBlockOrder: quadrant 2 has entries 8 to 11,
  // or just entry 8 with the 8x8 transform.
  return std::span(kBlockOrder).subspan(4 * quadrant, record.m_bTransform8x8 ? 1 : 4);
}

// For quadrant 3, which starts at block 10, this clears blocks 10, 11, 14 and 15.
void clearCounts(MacroblockRecord& record, int quadrant) {
  for (const int offset : {0, 1, 4, 5}) record.m_auiCoeffCounts[firstBlockOf(quadrant) + offset] = 0;
}

// Needed before a quadrant is coded and again before it is dropped, or the residual would land on
// an earlier reconstruction.
void restorePrediction(MacroblockCandidate& candidate, int quadrant) {
  const Partition& area = kQuadrants[quadrant];
  copyBlock<8, 8>(candidate.samples[kLuma].offset(area.x(), area.y()),
                  candidate.prediction[kLuma].offset(area.x(), area.y()));
}

}  // namespace

BlockCoding ResidualCoder::codingOf(MacroblockCandidate& candidate, int plane, int block, int firstCoefficient) const {
  MacroblockRecord& record = candidate.record;
  // Intra macroblocks are clipped to the sample range, but one predicted from the base only if the
  // base's levels are used. The others follow the context, which turns clipping off where the
  // samples are themselves residuals.
  const bool predictedInLayer =
      record.isIntraBase() ? m_rcContext.baseUse == BaseCoefficientUse::Levels : record.isIntra();
  return {.source = m_rcContext.source[plane].offset(blockX(block), blockY(block)),
          .samples = candidate.samples[plane].offset(blockX(block), blockY(block)),
          .levels = &record.getLevels()[firstCoefficient],
          .dequantized = &record.getDequantized()[firstCoefficient],
          .intra = record.isIntra(),
          .clipping = predictedInLayer ? Clipping::On : m_rcContext.clipping};
}

int ResidualCoder::getDepthDifference(int plane) const {
  return m_rcContext.format.bitDepth(plane) - m_rcContext.request.baseFormat.bitDepth(plane);
}

// Reads the base macroblock without a test, so call it only where the base is in use.
int ResidualCoder::getBaseQp(int plane) const {
  return m_rcTransformer.getPlaneQp(plane, m_rcContext.mb->getBase()->m_iQp);
}

CodedBlocks ResidualCoder::encodeLumaBlock(MacroblockCandidate& candidate, int block) const {
  MacroblockRecord& record = candidate.record;
  const bool large = record.m_bTransform8x8;
  const int first = firstLumaCoefficient(record, block);
  const BlockCoding coding = codingOf(candidate, kLuma, block, first);
  const BaseCoefficientUse baseUse = m_rcContext.getBaseUse(record);

  int sum;
  if (baseUse == BaseCoefficientUse::Dequantized) {
    const BaseCoefficients base = {&m_rcContext.mb->getBase()->getDequantized()[first], getDepthDifference(kLuma)};
    sum = large ? m_rcTransformer.transform8x8Refinement(coding, base)
                : m_rcTransformer.transform4x4Refinement(coding, base);
  } else {
    sum = large ? m_rcTransformer.transform8x8(coding) : m_rcTransformer.transform4x4(coding);
  }
  // Only the levels change here. The samples keep the reconstruction from the full levels, which
  // the base's levels and these differences add up to again.
  if (baseUse == BaseCoefficientUse::Levels) {
    const Coefficient* base = &m_rcContext.mb->getBase()->getLevels()[first];
    sum = large ? m_rcTransformer.subtractBase8x8(coding.levels, base, getBaseQp(kLuma))
                : m_rcTransformer.subtractBase4x4(coding.levels, base, getBaseQp(kLuma));
  }

  if (sum == 0) {
    // An 8x8 block stands for four counts, and later blocks may take their context from any of
    // them.
    if (large) clearCounts(record, quadrantOf(block));
    record.m_auiCoeffCounts[block] = 0;
    return {.bits = 1};
  }
  const MacroblockNeighbourhood& mb = candidate.getNeighbourhood();
  const BlockRate rate = large ? countLuma8x8Block(mb, quadrantOf(block)) : countLuma4x4Block(mb, block);
  return {rate.bits, large ? blockMaskOf(quadrantOf(block)) : 1u << block, rate.score};
}

CodedBlocks ResidualCoder::encodeIntra16x16Luma(MacroblockCandidate& candidate) const {
  MacroblockRecord& record = candidate.record;
  const LevelSums sums = m_rcTransformer.transformIntra16x16(codingOf(candidate, kLuma, 0, 0));
  if (m_rcContext.getBaseUse(record) == BaseCoefficientUse::None) {
    // The bits cover the DC levels even when the mask comes out empty. The counts are cleared
    // after the counting, as blocks whose AC levels are not sent count as empty for their
    // neighbours.
    const int bits = countIntra16x16Luma(candidate.getNeighbourhood(), sums.ac != 0);
    if (sums.ac == 0) std::fill_n(record.m_auiCoeffCounts.begin(), kBlockOrder.size(), 0);
    return {bits, sums.ac != 0 ? kAllLumaBlocks : 0};
  }
  // A rewritten macroblock sends the differences of all its levels as plain 4x4 blocks.
  CodedBlocks coded;
  // Coding order matters: the context of a block comes from the counts of the blocks to its left
  // and above.
  for (const int block : kBlockOrder) {
    const Coefficient* base = m_rcContext.mb->getBase()->getLevels().luma4x4(block);
    const bool differs =
        m_rcTransformer.subtractBase4x4(record.getLevels().luma4x4(block), base, getBaseQp(kLuma)) != 0;
    coded += {countLuma4x4Block(candidate.getNeighbourhood(), block).bits, unsigned{differs} << block};
  }
  return coded;
}

void ResidualCoder::addBaseResidual(const BlockCoding& coding, int first, int count) const {
  const Coefficient* base = &m_rcContext.mb->getBase()->getDequantized()[first];
  for (int i = 0; i < count; ++i) coding.dequantized[i] = scaleToDepth(base[i], getDepthDifference(kLuma));
}

// With all differences at zero the decoder is left with the base's levels, scaled from the base's
// QP to this one. The buffer first holds these scaled levels and is then dequantized in place.
void ResidualCoder::restoreBaseContribution(const BlockCoding& coding, int first, int count) const {
  const Coefficient* base = &m_rcContext.mb->getBase()->getLevels()[first];
  Transformer::scaleBaseLevels(coding.dequantized, base, m_rcTransformer.getParams(kLuma).m_iQp, getBaseQp(kLuma),
                               count);
  dequantizeLuma(coding, coding.dequantized, count);
}

void ResidualCoder::dequantizeLuma(const BlockCoding& coding, const Coefficient* levels, int count) const {
  if (count == k8x8Coefficients) return m_rcTransformer.dequantize8x8(coding.dequantized, levels, coding.intra);
  m_rcTransformer.dequantize4x4(coding.dequantized, levels, kLuma, coding.intra);
}

// Gives up the block's levels; what it inherits from the base stays in its reconstruction.
void ResidualCoder::dropLumaBlock(MacroblockCandidate& candidate, int block) const {
  const MacroblockRecord& record = candidate.record;
  const int first = firstLumaCoefficient(record, block);
  const int count = record.m_bTransform8x8 ? k8x8Coefficients : k4x4Coefficients;
  const BlockCoding coding = codingOf(candidate, kLuma, block, first);

  // With known coefficients 7, 0, 0 and levels 1, 1, 0, the levels become 1, 0, 0.
  if (const CoefficientArray* known = m_rcContext.knownCoefficients; known && record.m_bBaseMode) {
    // The steps of coefficients that are significant already cost no significance bits, and stay.
    for (int i = 0; i < count; ++i) coding.levels[i] = (*known)[first + i] != 0 ? coding.levels[i] : 0;
    dequantizeLuma(coding, coding.levels, count);
  } else {
    std::fill_n(coding.levels, count, 0);
    switch (m_rcContext.getBaseUse(record)) {
      // Returns without an inverse transform: no coefficient is left, so the prediction in the
      // samples already is the reconstruction.
      case BaseCoefficientUse::None: std::fill_n(coding.dequantized, count, 0); return;
      case BaseCoefficientUse::Dequantized: addBaseResidual(coding, first, count); break;
      case BaseCoefficientUse::Levels: restoreBaseContribution(coding, first, count); break;
    }
  }
  if (record.m_bTransform8x8) return m_rcTransformer.inverse8x8(coding.samples, coding.dequantized, coding.clipping);
  m_rcTransformer.inverse4x4(coding.samples, coding.dequantized, coding.clipping);
}

void ResidualCoder::dropQuadrant(MacroblockCandidate& candidate, int quadrant) const {
  restorePrediction(candidate, quadrant);
  for (const int block : transformBlocksOf(candidate.record, quadrant)) dropLumaBlock(candidate, block);
  clearCounts(candidate.record, quadrant);
}

CodedQuadrant ResidualCoder::encodeQuadrant(MacroblockCandidate& candidate, int quadrant, Dropping dropping) const {
  // The 8x8 transform can be used without being signalled only if no luma levels are sent, so all
  // of them have to go.
  if (candidate.record.m_bTransform8x8 && !m_rcContext.canSendTransform8x8(candidate.record)) dropping = Dropping::All;
  restorePrediction(candidate, quadrant);
  CodedBlocks coded;
  for (const int block : transformBlocksOf(candidate.record, quadrant)) coded += encodeLumaBlock(candidate, block);
  // Under Dropping::Cheap a score of 4 is dropped and one of 5 is kept. The latter is still
  // unsettled, as it does not exceed the limit for the whole luma.
  const bool drops = dropping == Dropping::All || (dropping == Dropping::Cheap && coded.score <= kCheapQuadrantScore);
  if (drops && coded.mask != 0) dropQuadrant(candidate, quadrant);
  // Empty blocks were charged one bit each, four for an empty quadrant of 4x4 blocks. The coded
  // block pattern leaves such a quadrant out, so the charge is taken back.
  if (drops || coded.mask == 0) coded = {};
  // Measured after any drop, so that the distortion belongs to the samples that stay.
  return {.coded = coded,
          .distortion = m_rcContext.getLumaDistortion(Metric::Sse, candidate.samples[kLuma], kQuadrants[quadrant]),
          .settled = dropping == Dropping::None || coded.mask == 0 || coded.score > kCheapLumaScore};
}

// Two quadrants that keep their levels always exceed kCheapLumaScore together, so only a lone one can still be dropped.
bool ResidualCoder::encodeLuma(MacroblockCandidate& candidate, Dropping dropping, const CostBudget& budget) const {
  CodedBlocks coded;
  Distortion distortion = 0;
  bool settled = true;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const CodedQuadrant result = encodeQuadrant(candidate, quadrant, dropping);
    // Has to precede the addition below, since coded.mask tells whether an earlier quadrant kept
    // levels. With scores of 5 and 5, the first clears the flag and the second sets it again.
    // Empty quadrants leave it alone.
    if (result.coded.mask != 0) settled = result.settled || coded.mask != 0;
    coded += result.coded;
    distortion += result.distortion;
    // While a lone cheap quadrant is pending, its bits may still be taken back, so the budget is
    // not tested. On failure the candidate's luma result and distortion are not updated, though
    // its samples and levels have been overwritten.
    if (settled && !budget.affords(coded.bits, distortion)) return false;
  }
  if (!settled) {
    // The mask holds one quadrant only, so its lowest bit finds it: with blocks 2, 3, 6 and 7 set,
    // bit 2 leads to quadrant 1.
    dropQuadrant(candidate, quadrantOf(std::countr_zero(coded.mask)));
    coded = {};
    distortion = m_rcContext.getDistortion(Metric::Sse, kLuma, candidate.samples);
  }
  candidate.luma = coded;
  candidate.distortion[kLuma] = distortion;
  return true;
}

LevelSums ResidualCoder::transformChroma(MacroblockCandidate& candidate, int plane) const {
  const int first = firstChromaCoefficient(plane);
  const BlockCoding coding = codingOf(candidate, plane, 0, first);
  const MacroblockRecord* base = m_rcContext.mb->getBase();
  switch (m_rcContext.getBaseUse(candidate.record)) {
    case BaseCoefficientUse::None: break;
    case BaseCoefficientUse::Dequantized:
      return m_rcTransformer.transformChromaRefinement(plane, coding,
                                                       {&base->getDequantized()[first], getDepthDifference(plane)});
    case BaseCoefficientUse::Levels:
      // The sums of this call are ignored, because what is sent, and so what counts as zero, are
      // the differences formed next.
      m_rcTransformer.transformChroma(plane, coding);
      return m_rcTransformer.subtractBaseChroma(plane, coding.levels, &base->getLevels()[first], getBaseQp(plane));
  }
  return m_rcTransformer.transformChroma(plane, coding);
}

void ResidualCoder::dropChromaAc(MacroblockCandidate& candidate, int plane) const {
  const int first = firstChromaCoefficient(plane);
  const BlockCoding coding = codingOf(candidate, plane, 0, first);
  const BaseCoefficientUse baseUse = m_rcContext.getBaseUse(candidate.record);
  const MacroblockRecord* base = m_rcContext.mb->getBase();
  // Each block has its DC at 0, 16, 32 or 48 and its 15 AC coefficients behind it. The DC levels
  // are left as they are.
  for (int dc = 0; dc < kChromaCoefficients; dc += k4x4Coefficients) {
    std::fill_n(coding.levels + dc + 1, k4x4Coefficients - 1, 0);
    std::fill_n(coding.dequantized + dc + 1, k4x4Coefficients - 1, 0);
    for (int i = dc + 1; baseUse == BaseCoefficientUse::Dequantized && i < dc + k4x4Coefficients; ++i) {
      coding.dequantized[i] = scaleToDepth(base->getDequantized()[first + i], getDepthDifference(plane));
    }
  }
  if (baseUse == BaseCoefficientUse::Levels) {
    m_rcTransformer.predictChromaFromBase(plane, coding.dequantized, &base->getLevels()[first], getBaseQp(plane),
                                          coding.intra);
  }
}

void ResidualCoder::encodeChroma(MacroblockCandidate& candidate) const {
  const MacroblockNeighbourhood& mb = candidate.getNeighbourhood();
  const bool inherits = m_rcContext.getBaseUse(candidate.record) != BaseCoefficientUse::None;
  copyChroma(candidate.samples, candidate.prediction);

  bool anyDc = false, anyAc = false;
  int acBits = 0;
  for (const int plane : {kCb, kCr}) {
    const LevelSums sums = transformChroma(candidate, plane);
    const BlockRate ac = sums.ac != 0 ? countChromaAcBlocks(mb, plane) : BlockRate{};
    const bool keepsAc = ac.score > kCheapChromaAcScore;
    if (!keepsAc) {
      // Must run before the inverse transform below, which reads the dequantized coefficients that
      // this changes.
      if (sums.ac != 0) dropChromaAc(candidate, plane);
      // The counts are in the order of the coefficients, one for 16 of them, so those of Cr start
      // four after those of Cb.
      std::fill_n(&candidate.record.m_auiCoeffCounts[firstChromaCoefficient(plane) / k4x4Coefficients], kChromaBlocks,
                  0);
    }
    anyDc |= sums.dc != 0;
    anyAc |= keepsAc;
    // If Cb keeps AC levels of 20 bits and Cr has none, the sum is 24. It is charged only if at
    // least one plane keeps its AC.
    acBits += keepsAc ? ac.bits : kEmptyChromaAcBits;
    // Without levels and without a base contribution the copied prediction is the reconstruction.
    // With a base, coefficients may remain although all levels are zero.
    if (inherits || keepsAc || sums.dc != 0) {
      const BlockCoding coding = codingOf(candidate, plane, 0, firstChromaCoefficient(plane));
      m_rcTransformer.inverseChromaBlocks(coding.samples, coding.dequantized, plane, coding.intra, coding.clipping);
    }
    candidate.distortion[plane] = m_rcContext.getDistortion(Metric::Sse, plane, candidate.samples);
  }
  candidate.chroma = {.bits = (anyDc ? countChromaDcBlocks(mb) : 0) + (anyAc ? acBits : 0),
                      .mask = anyAc   ? kChromaDcAndAc
                              : anyDc ? kChromaDcOnly
                                      : kNoChroma};
}

// The base contributes nothing here either: coefficients are cleared whatever getBaseUse says, so
// the distortions are those of the bare prediction.
void ResidualCoder::encodeNothing(MacroblockCandidate& candidate) const {
  copyMb(candidate.samples, candidate.prediction);
  candidate.record.m_pcCoefficients->clear();
  candidate.record.m_auiCoeffCounts = {};
  candidate.luma = candidate.chroma = {};
  for (int plane = 0; plane < kPlanes; ++plane) {
    candidate.distortion[plane] = m_rcContext.getDistortion(Metric::Sse, plane, candidate.samples);
  }
}

}  // namespace quarvel
