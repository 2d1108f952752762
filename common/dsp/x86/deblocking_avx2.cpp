/*
 * Smooths block edges for sixteen lines at once: sixteen of luma, or eight of Cb and eight of Cr.
 * The four edge functions load the samples on both sides of an edge into Lines, one register for
 * each distance from the edge, transposing them if the edge is vertical. The shared filters then
 * work on whole registers, with masks in place of branches, and the edge functions store the
 * columns or rows that may have changed. Lanes that fail the tests keep their samples, because
 * their correction is zero or select() takes the old value.
 */
#include "common/dsp/x86/recon_avx2.h"
#include "common/dsp/x86/sample_rows.h"

#if QUARVEL_X86

namespace quarvel {
namespace {

QUARVEL_BEGIN_AVX2

// Sixteen lines across an edge, one in each lane; conditions are lanes of all ones.
using Lanes = int16_t __attribute__((vector_size(32)));

inline Lanes splat(int16_t value) { return Lanes(_mm256_set1_epi16(value)); }
inline Lanes splatHalves(int16_t low, int16_t high) {
  return Lanes(_mm256_set_m128i(_mm_set1_epi16(high), _mm_set1_epi16(low)));
}
inline Lanes distance(Lanes a, Lanes b) { return Lanes(_mm256_abs_epi16(__m256i(a - b))); }
inline Lanes larger(Lanes a, Lanes b) { return Lanes(_mm256_max_epi16(__m256i(a), __m256i(b))); }
inline Lanes clamp(Lanes value, Lanes low, Lanes high) {
  return Lanes(rows::clamp(__m256i(value), __m256i(low), __m256i(high)));
}
inline Lanes select(Lanes condition, Lanes yes, Lanes no) {
  return Lanes(_mm256_blendv_epi8(__m256i(no), __m256i(yes), __m256i(condition)));
}
inline bool none(Lanes condition) { return _mm256_movemask_epi8(__m256i(condition)) == 0; }

struct Limits {
  Lanes alpha;
  Lanes beta;
  Lanes tc0;
  Lanes max;
};

// Looks tC0 up by the strength of each lane's quarter; `spread` names that quarter for both bytes of the lane.
inline Lanes lookUpTc0(__m256i tables, EdgeStrengths strengths, __m256i spread) {
  // Doubling the strengths turns each byte into the offset of a 16-bit table entry, and adding
  // 0x0100 moves the upper byte of the lane on to the entry's second byte. Strength 3 gives bytes
  // 6 and 7, that is tc0[3].
  const __m256i firstBytes = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(2 * strengths)), spread);
  return Lanes(_mm256_shuffle_epi8(tables, _mm256_add_epi16(firstBytes, _mm256_set1_epi16(0x0100))));
}

inline Limits lumaLimits(const EdgeThresholds& thresholds, EdgeStrengths strengths) {
  constexpr int64_t kQuarter = 0x0101010101010101;
  // Four lines share a strength, and the lanes are in line order, so each quarter fills 64 bits.
  const __m256i spread = _mm256_setr_epi64x(0, kQuarter, 2 * kQuarter, 3 * kQuarter);
  const __m256i tables = _mm256_broadcastq_epi64(_mm_loadu_si64(thresholds.tc0.data()));
  return {splat(thresholds.alpha), splat(thresholds.beta), lookUpTc0(tables, strengths, spread), splat(thresholds.max)};
}

inline Limits chromaLimits(const EdgeThresholds& cb, const EdgeThresholds& cr, EdgeStrengths strengths) {
  constexpr int kQuarter = 0x01010101;
  // Each plane has eight lines, so a strength covers two lanes in either half.
  const __m256i spread = _mm256_broadcastsi128_si256(_mm_setr_epi32(0, kQuarter, 2 * kQuarter, 3 * kQuarter));
  const __m256i tables = rows::loadHalves<4>(cb.tc0.data(), cr.tc0.data());
  // Both planes are clipped to the maximum of Cb.
  return {splatHalves(cb.alpha, cr.alpha), splatHalves(cb.beta, cr.beta), lookUpTc0(tables, strengths, spread),
          splat(cb.max)};
}

// The samples of a line, from p3 (luma) or p1 (chroma) on.
template <int kReach>
struct Lines {
  Lanes& p(int index) { return samples[kReach - 1 - index]; }
  Lanes& q(int index) { return samples[kReach + index]; }

  Lanes samples[2 * kReach];
};

// Marks the lanes whose step is smaller than alpha across the edge and smaller than beta on both
// sides of it; larger steps are taken for picture content.
template <int kReach>
inline Lanes findArtefacts(Lines<kReach>& l, const Limits& limits) {
  return (distance(l.p(0), l.q(0)) < limits.alpha) &
         (larger(distance(l.p(1), l.p(0)), distance(l.q(1), l.q(0))) < limits.beta);
}

// Moves p0 and q0 by the same amount in opposite directions, at most tc; a tc of zero leaves the
// lane as it is. With p1 = p0 = 60, q0 = q1 = 68 and tc = 2, the delta is 28 >> 3 = 3, cut to 2,
// which gives 62 and 66.
template <int kReach>
inline void moveFirstSamples(Lines<kReach>& l, Lanes tc, Lanes max) {
  const Lanes delta = clamp((((l.q(0) - l.p(0)) << 2) + l.p(1) - l.q(1) + 4) >> 3, -tc, tc);
  l.p(0) = clamp(l.p(0) + delta, Lanes{}, max);
  l.q(0) = clamp(l.q(0) - delta, Lanes{}, max);
}

inline Lanes smoothNarrow(Lanes near0, Lanes near1, Lanes far1) { return (near1 + near1 + near0 + far1 + 2) >> 2; }

// The filters return whether any sample may have changed.
[[gnu::always_inline]] inline bool filterLumaNormal(Lines<4>& l, const Limits& limits) {
  // A tC0 below zero switches the lane off.
  const Lanes active = findArtefacts(l, limits) & (limits.tc0 > -1);
  if (none(active)) return false;
  const Lanes flatP = active & (distance(l.p(2), l.p(0)) < limits.beta);
  const Lanes flatQ = active & (distance(l.q(2), l.q(0)) < limits.beta);
  const auto mean = Lanes(_mm256_avg_epu16(__m256i(l.p(0)), __m256i(l.q(0))));
  // Both moves are worked out before p0 and q0 change, and added only after moveFirstSamples has
  // read the old p1 and q1.
  const Lanes moveP = clamp(((l.p(2) + mean) >> 1) - l.p(1), -limits.tc0, limits.tc0) & flatP;
  const Lanes moveQ = clamp(((l.q(2) + mean) >> 1) - l.q(1), -limits.tc0, limits.tc0) & flatQ;
  // A true mask is -1, so subtracting it adds one: tC0 = 2 with both sides flat gives a tc of 4,
  // and an inactive lane gets 0.
  moveFirstSamples(l, (limits.tc0 & active) - flatP - flatQ, limits.max);
  l.p(1) += moveP;
  l.q(1) += moveQ;
  return true;
}

// `near` leads from the edge outwards in steps of kStep.
template <int kStep>
inline void filterStrongSide(Lanes* near, Lanes far0, Lanes far1, Lanes active, Lanes wide) {
  const Lanes s0 = near[0], s1 = near[kStep], s2 = near[2 * kStep], s3 = near[3 * kStep];
  // `four` already includes the 2 that rounds its own division by 4; another 2 makes the 4 for the
  // divisions by 8.
  const Lanes inner = s1 + s0 + far0, four = s2 + inner + 2;
  near[0] = select(wide, (four + inner + far1 + 2) >> 3, select(active, smoothNarrow(s0, s1, far1), s0));
  near[kStep] = select(wide, four >> 2, s1);
  near[2 * kStep] = select(wide, (((s3 + s2) << 1) + four + 2) >> 3, s2);
}

[[gnu::always_inline]] inline bool filterLumaStrong(Lines<4>& l, const Limits& limits) {
  const Lanes active = findArtefacts(l, limits);
  if (none(active)) return false;
  // Copies, because the call for the p side overwrites samples that the q side needs.
  const Lanes p0 = l.p(0), p1 = l.p(1), q0 = l.q(0), q1 = l.q(1);
  // An alpha of 40 allows a step of up to 11 here.
  const Lanes smallStep = active & (distance(p0, q0) < (limits.alpha >> 2) + 2);
  filterStrongSide<-1>(&l.p(0), q0, q1, active, smallStep & (distance(l.p(2), p0) < limits.beta));
  filterStrongSide<1>(&l.q(0), p0, p1, active, smallStep & (distance(l.q(2), q0) < limits.beta));
  return true;
}

// Looks at the first quarter alone, so a strong edge must be strong along its whole length.
inline bool isStrong(EdgeStrengths strengths) { return strengthAt(strengths, 0) == kStrongEdge; }

[[gnu::always_inline]] inline void filterChroma(Lines<2>& l, EdgeStrengths strengths,
                                                const EdgeThresholds* thresholds) {
  const Limits limits = chromaLimits(thresholds[0], thresholds[1], strengths);
  const Lanes active = findArtefacts(l, limits);
  // Lanes with a tC0 of -1 get a tc of 0 here and need no test of their own.
  if (!isStrong(strengths)) return moveFirstSamples(l, (limits.tc0 + 1) & active, limits.max);
  l.p(0) = select(active, smoothNarrow(l.p(0), l.p(1), l.q(1)), l.p(0));
  l.q(0) = select(active, smoothNarrow(l.q(0), l.q(1), l.p(1)), l.q(0));
}

// Interleaves register i with register i + kCount / 2, in each half. Thrice transposes eight registers; twice turns
// four columns into pairs of rows.
template <int kCount>
[[gnu::always_inline]] inline void interleave(Lanes* r) {
  Lanes in[kCount];
  for (int i = 0; i < kCount; ++i) in[i] = r[i];
  for (int i = 0; i < kCount / 2; ++i) {
    r[2 * i] = Lanes(_mm256_unpacklo_epi16(__m256i(in[i]), __m256i(in[i + kCount / 2])));
    r[2 * i + 1] = Lanes(_mm256_unpackhi_epi16(__m256i(in[i]), __m256i(in[i + kCount / 2])));
  }
}

// Works within each half and is its own inverse, which filterVerticalLuma uses to turn the lines
// back into rows.
[[gnu::always_inline]] inline void transpose(Lanes (&r)[8]) {
  interleave<8>(r);
  interleave<8>(r);
  interleave<8>(r);
}

inline void storeTwoRows(Block block, __m128i samples) {
  _mm_storeu_si64(block.data, samples);
  _mm_storeh_pi(reinterpret_cast<__m64*>(block.row(1)), _mm_castsi128_ps(samples));
}

// Four columns of eight rows of `low` and of `high`.
[[gnu::always_inline]] inline void storeColumns(Block low, Block high, Lanes* columns) {
  interleave<4>(columns);
  interleave<4>(columns);
  for (int i = 0; i < 4; ++i) {
    storeTwoRows(low.offset(0, 2 * i), _mm256_castsi256_si128(__m256i(columns[i])));
    storeTwoRows(high.offset(0, 2 * i), _mm256_extracti128_si256(__m256i(columns[i]), 1));
  }
}

void filterVerticalLuma(Block edge, EdgeStrengths strengths, const EdgeThresholds& thresholds) {
  const Block upper = edge.offset(-4, 0), lower = edge.offset(-4, 8);
  const Limits limits = lumaLimits(thresholds, strengths);
  Lines<4> l;
  for (int y = 0; y < 8; ++y) l.samples[y] = Lanes(rows::loadHalves<8>(upper.row(y), lower.row(y)));
  transpose(l.samples);
  if (!isStrong(strengths)) {
    // The normal filter changes p1 to q1 at most, so the middle four columns suffice.
    if (filterLumaNormal(l, limits)) storeColumns(upper.offset(2, 0), lower.offset(2, 0), &l.p(1));
  } else if (filterLumaStrong(l, limits)) {
    // The strong filter reaches p2 and q2, so whole rows of eight go back.
    transpose(l.samples);
    for (int y = 0; y < 8; ++y) rows::storeHalves<8>(upper.row(y), lower.row(y), __m256i(l.samples[y]));
  }
}

template <int kReach>
inline void storeRows(Block edge, const Lines<4>& l) {
  for (int y = -kReach; y < kReach; ++y) rows::store<16>(edge.row(y), 0, __m256i(l.samples[4 + y]));
}

void filterHorizontalLuma(Block edge, EdgeStrengths strengths, const EdgeThresholds& thresholds) {
  const Limits limits = lumaLimits(thresholds, strengths);
  Lines<4> l;
  for (int y = -4; y < 4; ++y) l.samples[4 + y] = Lanes(rows::load<16>(edge.row(y), 0));
  if (!isStrong(strengths)) {
    if (filterLumaNormal(l, limits)) storeRows<2>(edge, l);
  } else if (filterLumaStrong(l, limits)) {
    storeRows<3>(edge, l);
  }
}

// Cb in the low half of the registers, Cr in the high one.
void filterVerticalChroma(Block cb, Block cr, EdgeStrengths strengths, const EdgeThresholds* thresholds) {
  cb = cb.offset(-2, 0);
  cr = cr.offset(-2, 0);
  Lines<2> l;
  for (int y = 0; y < 4; ++y) {
    // This is the first of three rounds of interleaving; the two below finish the transposition
    // into columns.
    l.samples[y] = Lanes(_mm256_unpacklo_epi16(rows::loadHalves<4>(cb.row(y), cr.row(y)),
                                               rows::loadHalves<4>(cb.row(y + 4), cr.row(y + 4))));
  }
  interleave<4>(l.samples);
  interleave<4>(l.samples);
  filterChroma(l, strengths, thresholds);
  storeColumns(cb, cr, l.samples);
}

void filterHorizontalChroma(Block cb, Block cr, EdgeStrengths strengths, const EdgeThresholds* thresholds) {
  Lines<2> l;
  for (int y = -2; y < 2; ++y) l.samples[2 + y] = Lanes(rows::loadHalves<8>(cb.row(y), cr.row(y)));
  filterChroma(l, strengths, thresholds);
  // Chroma filtering changes p0 and q0 and nothing further out.
  for (int y = -1; y < 1; ++y) rows::storeHalves<8>(cb.row(y), cr.row(y), __m256i(l.samples[2 + y]));
}

QUARVEL_END_AVX2

}  // namespace

const DeblockingKernels kAvx2DeblockingKernels{{filterVerticalLuma, filterHorizontalLuma},
                                               {filterVerticalChroma, filterHorizontalChroma}};

}  // namespace quarvel

#endif
