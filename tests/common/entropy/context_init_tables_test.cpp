#include <gtest/gtest.h>

#include "common/entropy/context_init_tables.h"

namespace quarvel {
namespace {

constexpr int kIntraSet = -1;  // otherwise cabac_init_idc

// Every context from first to last starts from (m, n) in the given set.
struct InitRow {
  int set;
  int first;
  int last;
  ContextInit init;
};

const InitRow kRows[] = {
    // Contexts that no bin of this system uses: SI slices, I-slice mb_type in the other slices, end_of_slice_flag.
    {kIntraSet, 0, 2, {0, 64}},
    {kIntraSet, 11, 59, {0, 64}},
    {kIntraSet, 276, 276, {0, 64}},
    {0, 0, 10, {0, 64}},
    {1, 3, 10, {0, 64}},
    {2, 276, 276, {0, 64}},
    // The scalable contexts: base mode, intra base, motion prediction, residual prediction, smoothed reference,
    // refinement coefficients.
    {kIntraSet, ctx::kBaseMode, ctx::kSmoothedRef - 1, {0, 64}},
    {0, ctx::kBaseMode, ctx::kResidualPrediction - 1, {0, 64}},
    {1, ctx::kBaseMode, ctx::kIntraBl - 1, {0, 64}},
    {1, ctx::kIntraBl, ctx::kIntraBl, {3, 62}},
    {2, ctx::kIntraBl, ctx::kIntraBl, {3, 62}},
    {2, ctx::kMotionPrediction, ctx::kMotionPrediction + 1, {0, 64}},
    {0, ctx::kResidualPrediction, ctx::kResidualPrediction, {0, 100}},
    {1, ctx::kResidualPrediction + 1, ctx::kResidualPrediction + 1, {0, 80}},
    {2, ctx::kResidualPrediction + 2, ctx::kResidualPrediction + 3, {0, 50}},
    {kIntraSet, ctx::kSmoothedRef, ctx::kSmoothedRef, {0, 40}},
    {2, ctx::kSmoothedRef, ctx::kSmoothedRef, {0, 40}},
    {kIntraSet, ctx::kRefinement, ctx::kCount - 1, {0, 64}},
    {0, ctx::kRefinement, ctx::kCount - 1, {0, 64}},
    {1, ctx::kRefinement, ctx::kCount - 1, {0, 64}},
    {2, ctx::kRefinement, ctx::kCount - 1, {0, 64}},
    // A sample of the standard's pairs, a (0, 0) of its own among them.
    {kIntraSet, 3, 3, {20, -15}},
    {kIntraSet, 10, 10, {7, 51}},
    {kIntraSet, 399, 399, {31, 21}},
    {0, 11, 11, {23, 33}},
    {0, 60, 60, {0, 41}},
    {0, 401, 401, {14, 59}},
    {1, 179, 179, {0, 0}},
    {1, 180, 180, {56, -15}},
    {2, 24, 24, {20, 40}},
    {kIntraSet, 227, 227, {-3, 71}},
};

TEST(ContextInitTables, HoldTheStandardPairsAndTheSystemsOwn) {
  for (const InitRow& row : kRows) {
    const ContextInitSet& set = row.set == kIntraSet ? kIntraContextInits : kInterContextInits[row.set];
    for (int ctxIdx = row.first; ctxIdx <= row.last; ++ctxIdx) {
      const ContextInit init = set[ctxIdx];
      EXPECT_TRUE(init.m == row.init.m && init.n == row.init.n)
          << (row.set == kIntraSet ? std::string("I slices") : "cabac_init_idc " + std::to_string(row.set))
          << ", ctxIdx " << ctxIdx << ": (" << int{init.m} << ", " << int{init.n} << "), expected (" << int{row.init.m}
          << ", " << int{row.init.n} << ")";
    }
  }
}

}  // namespace
}  // namespace quarvel
