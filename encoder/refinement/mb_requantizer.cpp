/*
 * Requantizes a macroblock against what is already known of its coefficients, then removes new
 * levels that are too cheap to be worth sending. Transforms and requantization fill the levels
 * first; the coefficient lists are built from the result, and the dropping works on those lists.
 */
#include "encoder/refinement/mb_requantizer.h"

#include <cstdlib>

namespace quarvel {
namespace {

// Above every threshold here, so a single level of magnitude 2 or more keeps its whole group.
constexpr int kCostOfLargeLevel = 100;
constexpr int kCheapQuadrant = 4;
constexpr int kCheapLuma = 5;
constexpr int kCheapChromaAc = 3;

// A level of magnitude 1 is worth the less the more zeros precede it.
constexpr int unitLevelCost(BlockCategory category, int run) {
  // In an 8x8 block, runs of 0, 4, 12 and 24 cost 3, 2, 1 and 0; otherwise the same costs start at
  // runs of 0, 1, 3 and 6.
  if (category == BlockCategory::Luma8x8) return (run < 4) + (run < 12) + (run < 24);
  return (run < 1) + (run < 3) + (run < 6);
}

}  // namespace

MbRequantizer::MbRequantizer(const Transformer& transformer, RefinementMb& mb, bool keepsAllLuma)
    : m_rcTransformer(transformer), m_rcMb(mb), m_bKeepsAllLuma(keepsAllLuma), m_cKnown(mb.quality.known) {}

void MbRequantizer::requantizeMb(ConstPlanes target) {
  requantizeLuma(target[kLuma]);
  for (const int plane : {kCb, kCr}) requantizeChroma(target[plane], plane);

  m_rcMb.buildLists(Lists8x8::Whole);
  const std::span<const CoefficientList> lists = m_rcMb.layer.getLists();
  if (!m_bKeepsAllLuma) dropCheapLuma(lists.first(m_rcMb.layer.transform8x8 ? 4 : 16));
  // The last eight lists are the chroma AC blocks, four for each plane, and each plane is judged
  // alone.
  for (const std::span<const CoefficientList> plane : {lists.last(8).first(4), lists.last(4)})
    if (getCoefficientCost(plane) <= kCheapChromaAc) dropNewLevels(plane);
}

void MbRequantizer::requantizeLuma(ConstBlock target) {
  const auto samplesOf = [&](int block) { return target.offset(blockX(block), blockY(block)); };
  if (m_rcMb.layer.transform8x8) {
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      m_rcTransformer.forward8x8(m_cTarget.luma8x8(quadrant), samplesOf(firstBlockOf(quadrant)));
      m_rcTransformer.requantize8x8(blockAt(64 * quadrant));
    }
    return;
  }
  for (int block = 0; block < 16; ++block) {
    m_rcTransformer.forward4x4(m_cTarget.luma4x4(block), samplesOf(block));
    m_rcTransformer.requantize4x4(blockAt(16 * block), m_rcMb.intra16x16);
  }
  if (!m_rcMb.intra16x16) return;
  // Needs the DC of all sixteen blocks, so it follows the loop.
  Transformer::forwardLumaDc(m_cTarget.data());
  m_rcTransformer.requantizeLumaDc(blockAt(0));
}

void MbRequantizer::requantizeChroma(ConstBlock target, int plane) {
  const int firstEntry = CoefficientArray::kLumaCount + 64 * (plane - kCb);
  m_rcTransformer.forwardChroma(&m_cTarget[firstEntry], target);
  // Must come before the requantization, which compares known and target values, and only once,
  // since it scales in place.
  weighChromaDc(firstEntry, plane);
  m_rcTransformer.requantizeChroma(plane, blockAt(firstEntry));
}

// Known chroma DC coefficients are held without the weight of the scaling matrix, but the target has it.
void MbRequantizer::weighChromaDc(int firstEntry, int plane) {
  const int weight = m_rcTransformer.getDcWeight(plane, m_rcMb.intra);
  for (const int at : kChromaBlockStarts) {
    Coefficient& value = m_cKnown[firstEntry + at];
    // The magnitude is rounded up and the sign put back, so both signs behave alike: with a weight
    // of 1.25 times kFlatWeight, -3 becomes -4.
    const Coefficient magnitude = divideRoundingUp(std::abs(value) * weight, kFlatWeight);
    value = value < 0 ? -magnitude : magnitude;
  }
}

void MbRequantizer::dropCheapLuma(std::span<const CoefficientList> lists) {
  const size_t listsPerQuadrant = lists.size() / 4;
  for (size_t first = 0; first < lists.size(); first += listsPerQuadrant) {
    const std::span<const CoefficientList> quadrant = lists.subspan(first, listsPerQuadrant);
    if (getCoefficientCost(quadrant) <= kCheapQuadrant) dropNewLevels(quadrant);
  }
  // Dropped quadrants now count as zero, so this catches a lone quadrant with a cost of 5.
  if (getCoefficientCost(lists) <= kCheapLuma) dropNewLevels(lists);
}

int MbRequantizer::getCoefficientCost(std::span<const CoefficientList> lists) const {
  int cost = 0;
  for (const CoefficientList& list : lists) {
    int run = 0;
    // Visits the open positions from the lowest up, clearing one bit each time; the others neither
    // cost anything nor lengthen a run. In a 4x4 block, open levels 0, 0, 1, 0, -1 cost 2 + 2 = 4.
    for (IndexMask open = list.open; open; open &= open - 1) {
      const int magnitude = std::abs(m_rcMb.layer.levels[list.entries[firstIndex(open)]]);
      if (magnitude != 0) cost += magnitude == 1 ? unitLevelCost(list.category, run) : kCostOfLargeLevel;
      run = magnitude != 0 ? 0 : run + 1;
    }
  }
  return cost;
}

// Positions that are not open keep their levels.
void MbRequantizer::dropNewLevels(std::span<const CoefficientList> lists) {
  for (const CoefficientList& list : lists)
    for (IndexMask open = list.open; open; open &= open - 1) m_rcMb.layer.levels[list.entries[firstIndex(open)]] = 0;
}

}  // namespace quarvel
