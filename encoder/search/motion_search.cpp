/*
 * Estimates the motion of one partition at a time: a whole-sample search picks a vector, a
 * fractional stage refines it, and the distortion is brought back to the scale of the source
 * before the rate of all bits is added. setMbPosition() must come first, since it sets the source,
 * position, kernels and vector limits that the other steps read. With a second prediction or with
 * weights, the search runs against an altered target in a member buffer, which later searches
 * overwrite. The search planes of a reference are built when first needed and stay with the
 * picture.
 */
#include "encoder/search/motion_search.h"

#include <bit>

#include "encoder/search/search_reference.h"
#include "encoder/search/sub_pel_motion_search.h"

namespace quarvel {
namespace {

// The whole-sample vectors whose fractional neighbours still fit 16 bits.
constexpr SearchWindow kRepresentable = {{-8191, -8191}, {8191, 8191}};

// YuvSad takes the default: its luma part is a SAD, and its chroma part is switched on separately
// in estimateBlock().
constexpr Metric metricOf(SearchFunc function) {
  switch (function) {
    case SearchFunc::Sse: return Metric::Sse;
    case SearchFunc::Hadamard: return Metric::Hadamard;
    default: return Metric::Sad;
  }
}

// An eighth of the range, as a power of two.
constexpr int logSearchStep(int range) { return range < 16 ? 1 : static_cast<int>(std::bit_floor(range / 8u)); }

}  // namespace

// The zonal pattern is laid out once for the full range, which suffices because narrowed
// iterations search without it.
MotionSearch::MotionSearch(const MotionSearchParams& params, const SubpelInterpolator& interpolator,
                           const WeightedPredictor& weighting, const RdCost& rdCost)
    : m_cParams(params),
      m_cZonalPattern(params.m_iSearchRange),
      m_rcInterpolator(interpolator),
      m_rcWeighting(weighting),
      m_rcRdCost(rdCost) {}

void MotionSearch::setMbPosition(const ConstPlanes& source, const MbLocation& location, const VideoFormat& frame,
                                 const MotionVectorRange& range) {
  m_pcKernels = &distortionKernels(frame.bitDepthLuma);
  m_cSource = source;
  m_cPosition = {kMbSize * location.column, kMbSize * location.row};
  // A field has half the lines of its frame, so its vectors are bounded by that smaller height.
  const int height = frame.height >> isField(location.structure);
  // Displacements are relative to the macroblock, so its position is taken off each bound: in
  // column 3 both horizontal bounds shift by 48. The cap of 8191 is 32764 in quarter samples, and
  // a fraction of 3 more still fits 16 bits.
  m_cReach = {{std::max(kRepresentable.low.x, -kSearchReachBefore - m_cPosition.x),
               std::max(kRepresentable.low.y, -kSearchReachBefore - m_cPosition.y)},
              {std::min(kRepresentable.high.x, frame.width + kSearchReachAfter - m_cPosition.x),
               std::min(kRepresentable.high.y, height + kSearchReachAfter - m_cPosition.y)}};
  m_cRange = range;
  // The whole samples within the range; the fractional stage keeps to it by itself.
  const auto roundUp = [](int quarters) { return (quarters + 3) >> 2; };
  // Lower bounds round up and upper bounds round down, so no whole sample leaves the range: -5 to
  // 5 quarters becomes -1 to 1.
  const SearchWindow whole = {{roundUp(range.low.x), roundUp(range.low.y)}, {range.high.x >> 2, range.high.y >> 2}};
  m_cLimits = {{std::max(m_cReach.low.x, whole.low.x), std::max(m_cReach.low.y, whole.low.y)},
               {std::min(m_cReach.high.x, whole.high.x), std::min(m_cReach.high.y, whole.high.y)}};
}

BlockMatch MotionSearch::matchOf(const Picture& reference, const Partition& partition) const {
  // The parameters are constant, so every call here gives the same answer on whether chroma planes
  // are needed.
  if (!reference.getSearchPlanes().valid) {
    buildSearchPlanes(reference, m_rcInterpolator, m_cParams.m_eSearchFuncFullPel == SearchFunc::YuvSad);
  }
  return {.target = m_cSource.offset(partition.x(), partition.y()),
          .reference = &reference.getSearchPlanes(),
          .x = m_cPosition.x + partition.x(),
          .y = m_cPosition.y + partition.y(),
          .size = {partition.lumaWidth(), partition.lumaHeight()}};
}

// Replaces the source by what an unweighted single prediction would have to look like.
MotionSearch::TargetScale MotionSearch::makeTarget(const BlockSearch& search, BlockMatch& match) {
  if (!search.other && !search.weights) return {};
  // The view of the source is kept before match.target is redirected, as the new target is
  // computed from it.
  const ConstPlanes source = match.target;
  match.target = m_cTarget;
  if (search.other && !search.weights) {
    m_rcWeighting.getBiPredTarget(m_cTarget[kLuma], source[kLuma], search.other->prediction, match.size);
    // An error in one half counts half in the average. With a source of 100 and the other
    // prediction at 90 the ideal is 110; a match of 106 misses it by 4, but the average of 98 is
    // off by only 2. The other prediction has luma only, so chroma cannot be compared.
    return {.luma = 0.5, .chromaAlike = false};
  }
  const PredictionWeights& weights = *search.weights;
  // The other prediction's weight is dereferenced here, so it must be set whenever this search has
  // weights.
  if (search.other) {
    return {.luma = m_rcWeighting.getWeightedBiPredTarget(m_cTarget[kLuma], source[kLuma], search.other->prediction,
                                                          match.size, weights[kLuma], *search.other->weight),
            .chromaAlike = false};
  }
  TargetScale scale = {
      m_rcWeighting.getWeightedTarget(m_cTarget[kLuma], source[kLuma], kLuma, match.size, weights[kLuma])};
  if (m_cParams.m_eSearchFuncFullPel != SearchFunc::YuvSad) return scale;
  for (const int plane : {kCb, kCr}) {
    // A single factor later scales the whole distortion, so chroma may be added only if both its
    // planes have the same factor as luma.
    scale.chromaAlike &= m_rcWeighting.getWeightedTarget(m_cTarget[plane], source[plane], plane, match.size.halved(),
                                                         weights[plane]) == scale.luma;
  }
  return scale;
}

MotionVector MotionSearch::searchFullSamples(const BlockSearch& search, const BlockMatch& match,
                                             bool withChroma) const {
  const bool iteration = search.other != nullptr;
  // An iteration range of 0 leaves the iterations with the configured mode and the full range.
  const bool narrowed = iteration && m_cParams.m_iIterSearchRange > 0;
  const Metric metric = metricOf(m_cParams.m_eSearchFuncFullPel);
  const FullSampleSearch::Setup setup = {.kernels = *m_pcKernels,
                                         .metric = metric,
                                         .withChroma = withChroma,
                                         .rate = {search.predictor, m_rcRdCost.getLambda16(metric)},
                                         .limits = m_cLimits,
                                         .range = narrowed ? m_cParams.m_iIterSearchRange : m_cParams.m_iSearchRange};
  // The stage holds references to the match and the setup, so both must outlive it.
  FullSampleSearch stage(match, setup);
  const int stepFactor = iteration ? 1 : 2;
  switch (narrowed ? SearchMode::Full : m_cParams.m_eSearchMode) {
    case SearchMode::Full: break;
    case SearchMode::Spiral: return stage.searchSpiral(search.start);
    // For a range of 96 the step is bit_floor(12) = 8, doubled to 16 when no other prediction is
    // fixed.
    case SearchMode::Log: return stage.searchLog(search.start, {}, stepFactor * logSearchStep(setup.range));
    case SearchMode::Fast: return stage.searchLog(search.start, search.candidates, stepFactor);
    case SearchMode::Zonal: return stage.searchZonal(search.start, search.candidates, m_cZonalPattern);
  }
  // Narrowed iterations of any mode also end up here and measure their small window without a
  // scout.
  return stage.searchBlock(search.start, narrowed ? nullptr : &m_cZonalPattern);
}

SearchResult MotionSearch::estimateBlock(const BlockSearch& search) {
  const MotionVector predictor = search.predictor;
  const MotionVectorRange reach = {{4 * m_cReach.low.x, 4 * m_cReach.low.y},
                                   {4 * m_cReach.high.x, 4 * m_cReach.high.y}};
  // Only a search bound to the predictor can be refused; the others clamp their start to the
  // limits. The bits returned are those of a zero difference, and the cost is the largest value
  // there is.
  if (search.predictorOnly && !(reach.contains(predictor) && m_cRange.contains(predictor))) {
    return {predictor, search.bits + 2 * vectorDifferenceBits(0), kOutOfReach};
  }
  BlockMatch match = matchOf(*search.reference, search.partition);
  const TargetScale scale = makeTarget(search, match);
  const bool withChroma = m_cParams.m_eSearchFuncFullPel == SearchFunc::YuvSad && scale.chromaAlike;

  // Each stage weighs bits with the lambda of its own metric, so the first one hands over its
  // vector but not its cost.
  const Metric metric = metricOf(m_cParams.m_eSearchFuncSubPel);
  const MvBitCostTable rate = {predictor, m_rcRdCost.getLambda16(metric)};
  const SubPelMotionSearch stage(match, m_rcInterpolator, m_pcKernels->get(metric, match.size.width, match.size.height),
                                 rate, m_cRange);
  const MatchedVector best = search.predictorOnly ? stage.refineSubPelRestricted(predictor)
                                                  : stage.refineSubPel(searchFullSamples(search, match, withChroma));

  const int mvBits = rate.getMvBits(best.mv.x, best.mv.y);
  // The rate comes off with the table that put it on, which leaves pure distortion to scale. A
  // cost of 1000 with 10 vector bits at 4.0 each leaves 960; a scale of 0.5 makes it 480, and with
  // 6 other bits the result is 480 + 16 * 4 = 544.
  const auto distortion = static_cast<int64_t>(scale.luma * static_cast<double>(best.cost - rate.getCost(mvBits)));
  return {best.mv, search.bits + mvBits, distortion + rate.getCost(search.bits + mvBits)};
}

ConstBlock MotionSearch::compensateBlock(const Picture& reference, const Partition& partition, MotionVector mv,
                                         Block scratch) const {
  // The partition is placed in the macroblock of the last setMbPosition() call, so this must run
  // before the search moves on to another one.
  return predictFromSearchPlanes(matchOf(reference, partition), m_rcInterpolator, mv, scratch);
}

}  // namespace quarvel
