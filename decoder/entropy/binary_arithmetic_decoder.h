#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/entropy/context_variables.h"

namespace quarvel {

// The arithmetic decoding engine of clause 9.3.3.2 with the binarisations that several elements share.
// It is a small value: a hot loop works on a local copy, which stays in registers.
// Past the end of its data it reads zeros, and hasRunDry() tells.
class BinaryArithmeticDecoder {
 public:
  // What an overlong Exp-Golomb code gives; it lies outside the range of every element.
  static constexpr int kInvalidValue = 1 << 30;

  // Starts at the first byte of `data` (clause 9.3.1.2).
  explicit BinaryArithmeticDecoder(std::span<const uint8_t> data) : m_cData(data) { refill(); }

  // True from the first bin whose renormalisation needed a bit beyond the data: that bin is not to be used.
  bool hasRunDry() const { return getConsumedBits() > 8 * m_cData.size(); }

  // After a terminating bin of 1 that ends the slice: whether the data's last set bit, its stop bit, follows. The flush
  // of clause 9.3.4.5 makes the last bit read the stop bit; other encoders pad the last byte, and the rest is damage.
  bool endsAtStopBit() const {
    if (m_cData.empty()) return false;
    const size_t stopBit = 8 * m_cData.size() - std::countr_zero(m_cData.back());
    return stopBit >= getConsumedBits() && stopBit < getConsumedBits() + kLongestPadding;
  }

  // After a terminating bin of 1: the data from the next byte boundary on.
  std::span<const uint8_t> getRemainingData() const {
    return m_cData.subspan(std::min((getConsumedBits() + 7) / 8, m_cData.size()));
  }

  [[gnu::always_inline]] bool decodeBin(ContextVariable& context) {
    const uint64_t lpsRange = uint64_t{context.getLpsRange((m_uiRange >> 61) & 3)} << kWindowShift;
    const uint64_t mpsRange = m_uiRange - lpsRange;
    const bool isLps = m_uiOffset >= mpsRange;
    const uint64_t lpsMask = -uint64_t{isLps};
    const bool bin = context.getMps() != isLps;
    context.update(isLps);
    m_uiOffset -= mpsRange & lpsMask;
    m_uiRange = mpsRange ^ ((mpsRange ^ lpsRange) & lpsMask);
    renormalise();
    return bin;
  }

  [[gnu::always_inline]] bool decodeBypass() {
    const uint64_t half = m_uiRange >> 1;
    const bool bin = m_uiOffset >= half;
    m_uiOffset -= half & -uint64_t{bin};
    consume(1);
    return bin;
  }

  bool decodeTerminate() {
    m_uiRange -= uint64_t{2} << kWindowShift;
    if (m_uiOffset >= m_uiRange) return true;
    renormalise();
    return false;
  }

  // Clause 9.3.2.3.
  [[gnu::always_inline]] int decodeExpGolombBypass(int k) {
    int value = 0;
    for (; decodeBypass(); ++k) {
      if (k >= kMaxExpGolombOrder) return kInvalidValue;
      value += 1 << k;
    }
    while (k-- > 0) value += int{decodeBypass()} << k;
    return value;
  }

  // The magnitude less one of a vector difference whose first bin was 1. `contexts` are those of the next four bins.
  [[gnu::always_inline]] int decodeMvdSuffix(ContextVariable* contexts) {
    for (int ones = 0; ones < kMvdPrefixBins - 1; ++ones) {
      if (!decodeBin(contexts[std::min(ones, 3)])) return ones;
    }
    return kMvdPrefixBins - 1 + decodeExpGolombBypass(kMvdSuffixOrder);
  }

  // The magnitude less two of a level whose first bin was 1.
  [[gnu::always_inline]] int decodeLevelSuffix(ContextVariable& context) {
    for (int ones = 0; ones < kLevelPrefixBins - 1; ++ones) {
      if (!decodeBin(context)) return ones;
    }
    return kLevelPrefixBins - 1 + decodeExpGolombBypass(0);
  }

  // Applies a sign bin to `magnitude`.
  [[gnu::always_inline]] int decodeSign(int magnitude) {
    const int mask = -int{decodeBypass()};
    return (magnitude ^ mask) - mask;
  }

 private:
  static constexpr int kRangeBits = 9;
  static constexpr int kWindowShift = 64 - kRangeBits;
  static constexpr int kRefillBytes = 5;
  static constexpr int kMaxExpGolombOrder = 24;
  static constexpr size_t kLongestPadding = 16;  // bits that another encoder may put before the stop bit

  size_t getConsumedBits() const { return 8 * m_uiFetchedBytes - m_iLookahead; }

  [[gnu::always_inline]] void renormalise() {
    const int shift = __builtin_clzll(m_uiRange);
    m_uiRange <<= shift;
    consume(shift);
  }

  [[gnu::always_inline]] void consume(int bits) {
    m_uiOffset <<= bits;
    m_iLookahead -= bits;
    if (m_iLookahead <= 0) [[unlikely]]
      refill();
  }

  [[gnu::always_inline]] void refill() {
    m_iLookahead += 8 * kRefillBytes;
    m_uiOffset |= fetch(m_cData, m_uiFetchedBytes) << (kWindowShift - m_iLookahead);
    m_uiFetchedBytes += kRefillBytes;
  }

  [[gnu::always_inline]] static uint64_t fetch(std::span<const uint8_t> data, size_t position) {
    uint64_t bytes = 0;
    for (size_t i = position; i < position + kRefillBytes; ++i) bytes = bytes << 8 | (i < data.size() ? data[i] : 0);
    return bytes;
  }

  // codIRange and codIOffset fill the top nine bits; below the offset lie m_iLookahead (at least 1) further bits.
  uint64_t m_uiRange = uint64_t{510} << kWindowShift;
  uint64_t m_uiOffset = 0;
  int m_iLookahead = -kRangeBits;
  size_t m_uiFetchedBytes = 0;
  std::span<const uint8_t> m_cData;
};

}  // namespace quarvel
