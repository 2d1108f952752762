/*
 * Passes of the 4-point and 8-point integer transforms and of the Hadamard transforms. Each
 * computes its sums and differences into temporaries before the first store, because the outputs
 * overwrite the inputs. The passes do not divide out their gain, so scaling is left to the caller.
 * The forward and inverse ones handle a single row or column, while hadamard4x4 and hadamard2x2
 * cover a whole block.
 */
#pragma once

#include <cstdint>

// The one-dimensional transforms, in place. T is a 32-bit lane, or a vector of them, whose arithmetic wraps and whose
// right shift keeps the sign.
namespace quarvel::butterfly {

// The plain lane: coefficients from a damaged stream may overflow an int.
struct Lane {
  int32_t value;

  // The sum is formed in 64 bits, where it cannot overflow, and narrowing keeps the low 32: the
  // largest int32_t plus 1 becomes the smallest.
  friend constexpr Lane operator+(Lane a, Lane b) { return {static_cast<int32_t>(int64_t{a.value} + b.value)}; }
  friend constexpr Lane operator-(Lane a, Lane b) { return {static_cast<int32_t>(int64_t{a.value} - b.value)}; }
  friend constexpr Lane operator>>(Lane a, int shift) { return {a.value >> shift}; }
};

template <class T>
[[gnu::always_inline]] inline void forward(T (&p)[4]) {
  // The matrix rows are {1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1} and {1, -2, 2, -1}. Doubling
  // is done by adding twice, so T needs no multiplication. Input 1, 2, 3, 4 gives 10, -7, 0, -1.
  const T sum03 = p[0] + p[3], sum12 = p[1] + p[2], difference03 = p[0] - p[3], difference12 = p[1] - p[2];
  p[0] = sum03 + sum12;
  p[1] = difference03 + difference03 + difference12;
  p[2] = sum03 - sum12;
  p[3] = difference03 - difference12 - difference12;
}

// Clause 8.5.12.2.
template <class T>
[[gnu::always_inline]] inline void inverse(T (&d)[4]) {
  // The halvings round down before the sums, so they must stay where they are for results to match
  // exactly: d[1] = 1 alone gives 1, 0, 0, -1.
  const T e0 = d[0] + d[2], e1 = d[0] - d[2], e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
  d[0] = e0 + e3;
  d[1] = e1 + e2;
  d[2] = e1 - e2;
  d[3] = e0 - e3;
}

template <class T>
[[gnu::always_inline]] inline void forward(T (&p)[8]) {
  // Sums of mirrored samples feed the even outputs, their differences the odd ones. (x >> 1) + x
  // is one and a half times x, rounded down; regrouping these shifts would change the rounding.
  const T a0 = p[0] + p[7], a1 = p[1] + p[6], a2 = p[2] + p[5], a3 = p[3] + p[4];
  const T a4 = p[0] - p[7], a5 = p[1] - p[6], a6 = p[2] - p[5], a7 = p[3] - p[4];
  const T b0 = a0 + a3, b1 = a1 + a2, b2 = a0 - a3, b3 = a1 - a2;
  const T b4 = a5 + a6 + ((a4 >> 1) + a4), b5 = a4 - a7 - ((a6 >> 1) + a6);
  const T b6 = a4 + a7 - ((a5 >> 1) + a5), b7 = a5 - a6 + ((a7 >> 1) + a7);
  p[0] = b0 + b1;
  p[1] = b4 + (b7 >> 2);
  p[2] = b2 + (b3 >> 1);
  p[3] = b5 + (b6 >> 2);
  p[4] = b0 - b1;
  p[5] = b6 - (b5 >> 2);
  p[6] = (b2 >> 1) - b3;
  p[7] = (b4 >> 2) - b7;
}

// Clause 8.5.13.2.
template <class T>
[[gnu::always_inline]] inline void inverse(T (&d)[8]) {
  // Even coefficients form e0 to e6 and odd ones e1 to e7; the last step adds and subtracts the
  // two halves. With d[0] alone set, all eight outputs equal it.
  const T e0 = d[0] + d[4], e2 = d[0] - d[4], e4 = (d[2] >> 1) - d[6], e6 = d[2] + (d[6] >> 1);
  const T e1 = d[5] - d[3] - d[7] - (d[7] >> 1), e3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  const T e5 = d[7] - d[1] + d[5] + (d[5] >> 1), e7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const T f0 = e0 + e6, f2 = e2 + e4, f4 = e2 - e4, f6 = e0 - e6;
  const T f1 = e1 + (e7 >> 2), f3 = e3 + (e5 >> 2), f5 = (e3 >> 2) - e5, f7 = e7 - (e1 >> 2);
  d[0] = f0 + f7;
  d[1] = f2 + f5;
  d[2] = f4 + f3;
  d[3] = f6 + f1;
  d[4] = f6 - f1;
  d[5] = f4 - f3;
  d[6] = f2 - f5;
  d[7] = f0 - f7;
}

// Clauses 8.5.10 and 8.5.11.1; each is its own inverse.
template <class T>
constexpr void hadamard4(T& a, T& b, T& c, T& d) {
  // The outputs are ordered by their number of sign changes, 0 to 3, which makes the matrix
  // symmetric. That is why a second pass restores the input, times 4: 1, 2, 3, 4 gives 10, -4, 0,
  // -2 and then 4, 8, 12, 16.
  const T sumAb = a + b, sumCd = c + d, differenceAb = a - b, differenceCd = c - d;
  a = sumAb + sumCd;
  b = sumAb - sumCd;
  c = differenceAb - differenceCd;
  d = differenceAb + differenceCd;
}

template <class T>
constexpr void hadamard4x4(T (&c)[16]) {
  // Rows, then columns; applying the whole transform twice multiplies the block by 16.
  for (int i = 0; i < 16; i += 4) hadamard4(c[i], c[i + 1], c[i + 2], c[i + 3]);
  for (int i = 0; i < 4; ++i) hadamard4(c[i], c[i + 4], c[i + 8], c[i + 12]);
}

template <class T>
constexpr void hadamard2x2(T (&c)[4]) {
  // Raster order: c[1] receives the horizontal difference and c[2] the vertical one. Applying it
  // twice multiplies by 4.
  const T upperSum = c[0] + c[1], upperDifference = c[0] - c[1], lowerSum = c[2] + c[3], lowerDifference = c[2] - c[3];
  c[0] = upperSum + lowerSum;
  c[1] = upperDifference + lowerDifference;
  c[2] = upperSum - lowerSum;
  c[3] = upperDifference - lowerDifference;
}

}  // namespace quarvel::butterfly
