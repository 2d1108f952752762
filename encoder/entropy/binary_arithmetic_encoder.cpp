/*
 * Codes bins by narrowing an interval, held as a low end and a range, and emits its leading bits
 * once they are settled. Settled bits pass through putBit, which resolves outstanding ones, to
 * appendBit, which gathers bytes. The order is start, the bins, a terminating bin of 1, then
 * finish.
 */
#include "encoder/entropy/binary_arithmetic_encoder.h"

#include "common/io/buffer_bit_writer.h"

namespace quarvel {
namespace {

constexpr uint32_t kInitialRange = 510;
constexpr uint32_t kQuarter = 256;
constexpr uint32_t kHalf = 512;
constexpr uint32_t kWhole = 1024;

}  // namespace

void BinaryArithmeticEncoder::start() {
  m_pcOutput->alignWithOnes();
  m_uiRange = kInitialRange;
  m_uiLow = 0;
  m_iOutstanding = 0;
  m_uiByte = 0;
  // The first bit is always 0, because the initial interval ends below kHalf. Counting from -1
  // drops it.
  m_iBitsInByte = -1;
}

void BinaryArithmeticEncoder::finish() {
  putBit(m_uiLow & kHalf);
  // putBit has just released the outstanding bits, so this bit can be appended directly.
  appendBit(m_uiLow & kQuarter);
  m_pcOutput->writeBits(m_uiByte, m_iBitsInByte);
}

int BinaryArithmeticEncoder::getWrittenBits() const {
  return m_pcOutput->getWrittenBits() + m_iOutstanding + m_iBitsInByte + 1;
}

void BinaryArithmeticEncoder::encodeBin(bool bin, ContextVariable& context) {
  // Between bins the range lies from 256 to 510, and bits 6 and 7 select its quarter: 400 gives 2.
  const uint32_t lpsRange = context.getLpsRange((m_uiRange >> 6) & 3);
  const bool isLps = bin != context.getMps();
  context.update(isLps);
  m_uiRange -= lpsRange;
  if (isLps) {
    m_uiLow += m_uiRange;
    m_uiRange = lpsRange;
  }
  renormalise();
}

void BinaryArithmeticEncoder::encodeBypass(bool bin) {
  // Doubling low instead of halving the range keeps the range valid, so no renormalisation is
  // needed; the thresholds double as well.
  m_uiLow = 2 * m_uiLow + (bin ? m_uiRange : 0);
  if (m_uiLow >= kWhole) {
    putBit(true);
    m_uiLow -= kWhole;
  } else if (m_uiLow >= kHalf) {
    ++m_iOutstanding;
    m_uiLow -= kHalf;
  } else {
    putBit(false);
  }
}

void BinaryArithmeticEncoder::encodeTerminate(bool bin) {
  m_uiRange -= 2;
  if (bin) {
    m_uiLow += m_uiRange;
    m_uiRange = 2;
  }
  renormalise();
}

void BinaryArithmeticEncoder::encodeExpGolombBypass(int value, int k) {
  // For value 5 and k 0 the prefix is 110 and the remainder 2 follows in two bits: 11010.
  for (; value >= 1 << k; ++k) {
    encodeBypass(true);
    value -= 1 << k;
  }
  encodeBypass(false);
  while (k-- > 0) encodeBypass((value >> k) & 1);
}

void BinaryArithmeticEncoder::encodeMvdSuffix(int value, ContextVariable* contexts) {
  constexpr int kMaximum = kMvdPrefixBins - 1;
  // Truncated unary: value 2 gives 1, 1, 0, and a value of kMaximum or more omits the closing 0.
  for (int i = 0; i <= value && i < kMaximum; ++i) encodeBin(i < value, contexts[std::min(i, 3)]);
  if (value >= kMaximum) encodeExpGolombBypass(value - kMaximum, kMvdSuffixOrder);
}

void BinaryArithmeticEncoder::encodeLevelSuffix(int value, ContextVariable& context) {
  constexpr int kMaximum = kLevelPrefixBins - 1;
  for (int i = 0; i <= value && i < kMaximum; ++i) encodeBin(i < value, context);
  if (value >= kMaximum) encodeExpGolombBypass(value - kMaximum, 0);
}

void BinaryArithmeticEncoder::renormalise() {
  for (; m_uiRange < kQuarter; m_uiRange *= 2, m_uiLow *= 2) {
    if (m_uiLow >= kHalf) {
      putBit(true);
      m_uiLow -= kHalf;
    } else if (m_uiLow >= kQuarter) {
      // The interval straddles the middle, so this bit is unknown until the next settled one,
      // whose opposite it takes.
      ++m_iOutstanding;
      m_uiLow -= kQuarter;
    } else {
      putBit(false);
    }
  }
}

void BinaryArithmeticEncoder::putBit(bool bit) {
  appendBit(bit);
  for (; m_iOutstanding > 0; --m_iOutstanding) appendBit(!bit);
}

void BinaryArithmeticEncoder::appendBit(bool bit) {
  m_uiByte = 2 * m_uiByte + bit;
  if (++m_iBitsInByte < 8) return;
  m_pcOutput->writeBits(m_uiByte, 8);
  m_uiByte = 0;
  m_iBitsInByte = 0;
}

}  // namespace quarvel
