/*
 * Smooths the steps at block edges, one line of samples across the edge at a time. The plain
 * kernels walk along a macroblock's edge and hand each line to the luma or chroma filter with the
 * strength of its quarter. The line filter copies the samples nearest the edge, compares them with
 * the thresholds, and then either replaces samples by weighted averages or moves them by a clipped
 * amount. deblockingKernels chooses between these kernels and the AVX2 ones.
 */
#include "common/dsp/deblocking.h"

#include <cstdlib>

#include "common/dsp/x86/recon_avx2.h"

namespace quarvel {
namespace {

// The samples on one side of an edge, as they were before filtering, and where they are.
struct Side {
  // Indices grow away from the edge on both sides, since the p side passes a negative step. s0 and
  // s1 are copies because the sides are written in turn, and the second must still see the first
  // one unfiltered. get reads the current samples instead.
  Side(Sample* first, ptrdiff_t outward) : at(first), step(outward), s0(first[0]), s1(first[outward]) {}

  int get(int index) const { return at[index * step]; }
  void set(int index, int value) const { at[index * step] = static_cast<Sample>(value); }

  Sample* at;
  ptrdiff_t step;
  int s0;
  int s1;
};

// The comparisons are strict, so a threshold of 0 turns the filter off for the line.
bool isArtefact(const Side& p, const Side& q, const EdgeThresholds& limits) {
  return std::abs(p.s0 - q.s0) < limits.alpha && std::abs(p.s1 - p.s0) < limits.beta &&
         std::abs(q.s1 - q.s0) < limits.beta;
}

bool isFlat(const Side& side, const EdgeThresholds& limits) { return std::abs(side.get(2) - side.s0) < limits.beta; }

void moveFirstSamples(const Side& p, const Side& q, int tc, int max) {
  // With p at 10, 10 and q at 20, 20 the delta is (40 - 10 + 4) >> 3 = 4; a tc of 2 cuts it to 2,
  // giving 12 and 18.
  const int delta = clip3(-tc, tc, (4 * (q.s0 - p.s0) + p.s1 - q.s1 + 4) >> 3);
  p.set(0, clip3(0, max, p.s0 + delta));
  q.set(0, clip3(0, max, q.s0 - delta));
}

// Clause 8.7.2.4.
void filterStrongSide(const Side& near, const Side& far, bool wide) {
  if (!wide) return near.set(0, (2 * near.s1 + near.s0 + far.s1 + 2) >> 2);
  // s2 is read before index 2 is overwritten, and the far side enters only through its copies, so
  // the order of the two calls does not matter. With near all 10 and far all 18, inner is 38 and
  // the near samples become 13, 12 and 11 outwards from the edge.
  const int s2 = near.get(2), inner = near.s1 + near.s0 + far.s0;
  near.set(0, (s2 + 2 * inner + far.s1 + 4) >> 3);
  near.set(1, (s2 + inner + 2) >> 2);
  near.set(2, (2 * near.get(3) + 3 * s2 + inner + 4) >> 3);
}

template <EdgeDirection kDirection, int kLines, auto kFilterLine>
void filterEdge(Block edge, EdgeStrengths strengths, const EdgeThresholds& thresholds) {
  const ptrdiff_t across = kDirection == kVerticalEdge ? 1 : edge.stride;
  const ptrdiff_t along = kDirection == kVerticalEdge ? edge.stride : 1;
  for (int line = 0; line < kLines; ++line) {
    kFilterLine(edge.data + line * along, across, strengthAt(strengths, line * 4 / kLines), thresholds);
  }
}

template <EdgeDirection kDirection>
void filterChromaEdge(Block cb, Block cr, EdgeStrengths strengths, const EdgeThresholds* thresholds) {
  filterEdge<kDirection, 8, filterChromaLine>(cb, strengths, thresholds[0]);
  filterEdge<kDirection, 8, filterChromaLine>(cr, strengths, thresholds[1]);
}

constexpr DeblockingKernels kPlainKernels{
    {filterEdge<kVerticalEdge, 16, filterLumaLine>, filterEdge<kHorizontalEdge, 16, filterLumaLine>},
    {filterChromaEdge<kVerticalEdge>, filterChromaEdge<kHorizontalEdge>}};

}  // namespace

void filterLumaLine(Sample* q0, ptrdiff_t step, int strength, const EdgeThresholds& thresholds) {
  if (strength == 0) return;
  const Side p(q0 - step, -step), q(q0, step);
  if (!isArtefact(p, q, thresholds)) return;
  const bool flatP = isFlat(p, thresholds), flatQ = isFlat(q, thresholds);
  if (strength == kStrongEdge) {
    // The wide filter also needs a small step across the edge: with alpha 40 it must be below 12.
    // Otherwise only the first sample of each side changes.
    const bool smallStep = std::abs(p.s0 - q.s0) < (thresholds.alpha >> 2) + 2;
    filterStrongSide(p, q, flatP && smallStep);
    filterStrongSide(q, p, flatQ && smallStep);
    return;
  }
  // Strength 4 has returned by now, so the index stays within the four entries of tc0.
  const int tc0 = thresholds.tc0[strength], mean = (p.s0 + q.s0 + 1) >> 1;
  // Second samples move towards the average of the third sample and the mean at the edge, by at
  // most tc0. moveFirstSamples still works from the copied s1, so these writes do not affect it.
  if (flatP) p.set(1, p.s1 + clip3(-tc0, tc0, (p.get(2) + mean - 2 * p.s1) >> 1));
  if (flatQ) q.set(1, q.s1 + clip3(-tc0, tc0, (q.get(2) + mean - 2 * q.s1) >> 1));
  // Each flat side widens the limit by one: tc0 = 2 with both sides flat allows a move of 4.
  moveFirstSamples(p, q, tc0 + flatP + flatQ, thresholds.max);
}

void filterChromaLine(Sample* q0, ptrdiff_t step, int strength, const EdgeThresholds& thresholds) {
  if (strength == 0) return;
  const Side p(q0 - step, -step), q(q0, step);
  if (!isArtefact(p, q, thresholds)) return;
  // Chroma changes only the first sample on each side, so flatness is not tested and the limit is
  // tc0 + 1.
  if (strength != kStrongEdge) return moveFirstSamples(p, q, thresholds.tc0[strength] + 1, thresholds.max);
  filterStrongSide(p, q, false);
  filterStrongSide(q, p, false);
}

const DeblockingKernels& deblockingKernels([[maybe_unused]] int bitDepth, [[maybe_unused]] CpuLevel level) {
#if QUARVEL_X86
  if (level == CpuLevel::Avx2 && bitDepth <= kMaxAvx2DeblockingDepth) return kAvx2DeblockingKernels;
#endif
  return kPlainKernels;
}

}  // namespace quarvel
