/*
 * Measures how far a block is from its prediction, and searches reference positions for the lowest
 * sum of SAD and vector rate. PlainKernels is instantiated for each metric and block size, and its
 * static members fill a table of function pointers. The searches pass their best cost down to
 * costAt, which then skips the samples of positions whose rate alone is higher. distortionKernels
 * returns this table or the AVX2 one, depending on level and bit depth.
 */
#include "common/dsp/distortion.h"

#include <algorithm>

namespace quarvel {
namespace {

// The outputs come in another order than those of butterfly::hadamard4, which is harmless because
// only their magnitudes are summed.
void hadamard4(int& a, int& b, int& c, int& d) {
  const int sumAb = a + b, differenceAb = a - b, sumCd = c + d, differenceCd = c - d;
  a = sumAb + sumCd;
  b = differenceAb + differenceCd;
  c = sumAb - sumCd;
  d = differenceAb - differenceCd;
}

int hadamardOfTile(ConstBlock a, ConstBlock b) {
  int tile[4][4];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) tile[y][x] = a.at(x, y) - b.at(x, y);
    hadamard4(tile[y][0], tile[y][1], tile[y][2], tile[y][3]);
  }
  int sum = 0;
  for (int x = 0; x < 4; ++x) {
    hadamard4(tile[0][x], tile[1][x], tile[2][x], tile[3][x]);
    for (const auto& row : tile) sum += std::abs(row[x]);
  }
  // All 16 coefficients share the parity of the sum of differences, so their total is even and the
  // halving exact. A constant difference of 1 gives a single coefficient of 16, hence 8.
  return sum / 2;
}

template <Metric M, int Width, int Height>
struct PlainKernels {
  static Distortion single(ConstBlock target, ConstBlock prediction) {
    if constexpr (M == Metric::Sad) return sumOfAbsoluteDifferences(target, prediction, Width, Height);
    if constexpr (M == Metric::Sse) return sumOfSquaredDifferences(target, prediction, Width, Height);
    // Reached for the Hadamard metric; the two tests above are settled at compile time.
    Distortion sum = 0;
    for (int y = 0; y < Height; y += 4) {
      for (int x = 0; x < Width; x += 4) sum += hadamardOfTile(target.offset(x, y), prediction.offset(x, y));
    }
    return sum;
  }

  static Distortion ofAverage(ConstBlock target, ConstBlock first, ConstBlock second) {
    Sample average[Height * Width];
    for (int y = 0; y < Height; ++y) {
      // Halves round up: 3 and 4 average to 4.
      for (int x = 0; x < Width; ++x) average[y * Width + x] = (first.at(x, y) + second.at(x, y) + 1) >> 1;
    }
    return single(target, {average, Width});
  }

  template <bool Averaged>
  static void batch(ConstBlock target, const PredictionBatch& batch, BatchDistortions& distortions) {
    for (int i = 0; i < PredictionBatch::kSize; ++i) {
      const ConstBlock first = {batch.first[i], batch.stride};
      // The second predictions are read only when Averaged is true, so otherwise their pointers
      // may stay unset.
      distortions[i] = Averaged ? ofAverage(target, first, {batch.second[i], batch.stride}) : single(target, first);
    }
  }

  // Any cost above `bound` stands for all of them.
  static int64_t costAt(const WindowSearch& search, int column, int row, int64_t bound) {
    const int64_t rate = search.rateAt(column, row);
    // A bare rate above the bound already loses the comparison in the caller. A rate equal to the
    // bound is still measured, because a SAD of 0 would tie and the position then decides.
    return rate > bound ? rate : rate + single(search.target, search.reference.offset(column, row));
  }

  static WindowMatch searchWindow(const WindowSearch& search, int step, WindowMatch best) {
    for (int row = 0; row < search.rows; row += step) {
      for (int column = 0; column < search.columns; column += step) {
        // Ties go to the smaller row, then the smaller column, so an earlier position replaces a
        // known match of equal cost.
        best = std::min(best, {costAt(search, column, row, best.cost), row, column});
      }
    }
    return best;
  }

  static PatternMatch searchAround(const WindowSearch& search, const SearchPattern& pattern, int64_t knownCost) {
    // The index starts at -1, which sorts before every real one, so a position must cost strictly
    // less than knownCost to be chosen.
    PatternMatch best = {knownCost};
    for (int i = 0; i < std::ssize(pattern.x); ++i) {
      const int column = pattern.column + pattern.x[i], row = pattern.row + pattern.y[i];
      // Skipped positions still count in i, so the returned index refers to the pattern as given.
      if (column < 0 || column >= search.columns || row < 0 || row >= search.rows) continue;
      best = std::min(best, {costAt(search, column, row, best.cost), i});
    }
    return best;
  }
};

}  // namespace

Distortion sumOfAbsoluteDifferences(ConstBlock a, ConstBlock b, int width, int height) {
  int sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) sum += std::abs(a.at(x, y) - b.at(x, y));
  }
  return sum;
}

Distortion sumOfSquaredDifferences(ConstBlock a, ConstBlock b, int width, int height) {
  Distortion sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Widened before squaring, since the square of a difference between extreme 16-bit samples
      // does not fit an int.
      const Distortion difference = a.at(x, y) - b.at(x, y);
      sum += difference * difference;
    }
  }
  return sum;
}

const DistortionKernels& distortionKernels([[maybe_unused]] int bitDepth, [[maybe_unused]] CpuLevel level) {
#if QUARVEL_X86
  if (level == CpuLevel::Avx2 && bitDepth <= kMaxVectorDistortionDepth) return distortionKernelsAvx2();
#endif
  // Built at compile time with static lifetime, so the returned reference stays valid.
  static constexpr DistortionKernels kPlain = makeDistortionKernels<PlainKernels>();
  return kPlain;
}

}  // namespace quarvel
