#pragma once

#include <span>

#include "common/macroblock/partition.h"
#include "common/picture/mb_sample_buffer.h"
#include "common/picture/picture.h"
#include "common/recon/subpel_interpolator.h"
#include "common/recon/weighted_predictor.h"
#include "encoder/config/encoder_config.h"
#include "encoder/search/full_sample_search.h"
#include "encoder/search/rd_cost.h"

namespace quarvel {

// The fixed half of a bi-prediction while the other is searched.
struct BiPredSearchContext {
  ConstBlock prediction;                // luma of the partition
  const PlaneWeight* weight = nullptr;  // its luma weight, with weighted prediction
};

// One partition to find in one reference picture.
struct BlockSearch {
  const Picture* reference = nullptr;
  Partition partition;
  MotionVector start;
  MotionVector predictor;
  std::span<const MvRef> candidates;           // further starting points of the Fast and Zonal modes
  int bits = 0;                                // that the block costs without its vector
  bool predictorOnly = false;                  // stays within a quarter sample of the predictor
  const PredictionWeights* weights = nullptr;  // of this reference, with weighted prediction
  const BiPredSearchContext* other = nullptr;
};

struct SearchResult {
  MotionVector mv;
  int bits = 0;  // with those of the vector
  int64_t cost = 0;
};

// Finds the vector that minimises a block's distortion plus its weighted bits: in whole samples by the configured mode,
// then to a quarter sample.
class MotionSearch {
 public:
  // The cost of a predictor that points too far outside the picture.
  static constexpr int64_t kOutOfReach = kNoMatch;

  MotionSearch(const MotionSearchParams& params, const SubpelInterpolator& interpolator,
               const WeightedPredictor& weighting, const RdCost& rdCost);

  const MotionSearchParams& getParams() const { return m_cParams; }

  // `source` is read by every later search; `frame` is the format of the whole frame. No vector found leaves `range`.
  void setMbPosition(const ConstPlanes& source, const MbLocation& location, const VideoFormat& frame,
                     const MotionVectorRange& range);

  SearchResult estimateBlock(const BlockSearch& search);

  // The unweighted luma prediction of a partition with a vector that estimateBlock found: a view of the reference's
  // planes, or of `scratch`.
  ConstBlock compensateBlock(const Picture& reference, const Partition& partition, MotionVector mv,
                             Block scratch) const;

 private:
  // What a distortion against the target is worth against the source.
  struct TargetScale {
    double luma = 1;
    bool chromaAlike = true;
  };

  BlockMatch matchOf(const Picture& reference, const Partition& partition) const;
  TargetScale makeTarget(const BlockSearch& search, BlockMatch& match);
  MotionVector searchFullSamples(const BlockSearch& search, const BlockMatch& match, bool withChroma) const;

  const MotionSearchParams m_cParams;
  const ZonalPattern m_cZonalPattern;
  const SubpelInterpolator& m_rcInterpolator;
  const WeightedPredictor& m_rcWeighting;
  const RdCost& m_rcRdCost;

  const DistortionKernels* m_pcKernels = nullptr;
  ConstPlanes m_cSource;
  SearchPoint m_cPosition;
  SearchWindow m_cReach;   // of the search planes, in whole samples
  SearchWindow m_cLimits;  // the whole-sample vectors within both the reach and the range
  MotionVectorRange m_cRange;
  MbSampleBuffer m_cTarget;
};

}  // namespace quarvel
