/*
 * Adds a weighted, motion-compensated difference between refined and base reference pictures to an
 * inter prediction. appendReference builds the difference pictures in list order and must have
 * filled the list before compensation. For each macroblock the difference is predicted into a
 * buffer, weighted by what the base quality coded there, and added to the prediction. Blocks
 * without base coefficients are scaled as samples; coded ones pass through a forward transform,
 * damping, normalisation and an inverse transform.
 */
#include "common/refinement/adaptive_reference.h"

#include "common/picture/mb_sample_buffer.h"

namespace quarvel {
namespace {

constexpr int kWeightShift = 5;

// The normalisations undo the gain of a forward and an inverse transform.
constexpr int kShift4x4 = 7;
constexpr int kShiftChromaDc = 8;
constexpr int kShift8x8 = 9;

// An even coordinate has a gain of 4 and an odd one of 5, so the factors go as 1/16, 1/20 and
// 1/25. Position 5 is odd both ways and takes 328, about 512 * 16 / 25.
constexpr int normalisation4x4(int position) {
  constexpr std::array<int, 3> kByOddCoordinates = {512, 410, 328};
  return kByOddCoordinates[(position & 1) + ((position >> 2) & 1)];
}

// Coordinates fall into three classes by their value modulo 4: 0, odd and 2. Position 10 is column
// 2 of row 1, classes 2 and 1, and takes 726.
constexpr int normalisation8x8(int position) {
  constexpr std::array<int, 4> kClass = {0, 1, 2, 1};
  constexpr int kByClass[3][3] = {{512, 454, 819}, {454, 402, 726}, {819, 726, 1311}};
  return kByClass[kClass[position & 3]][kClass[(position >> 3) & 3]];
}

// Halves round upwards for either sign: at factor 16 and shift 5, 3 becomes 2 but -3 becomes -1.
// The product is 64 bits wide so that large coefficients don't overflow.
constexpr Coefficient scale(Coefficient value, int factor, int shift) {
  return static_cast<Coefficient>((int64_t{value} * factor + (1 << (shift - 1))) >> shift);
}

template <int kSize>
void scaleBlock(Block samples, int weight) {
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int sample = samples.at(x, y);
      // Scaling the magnitude keeps the result symmetric: at weight 16, samples 3 and -3 become 2
      // and -2.
      const int magnitude = scale(std::abs(sample), weight, kWeightShift);
      samples.at(x, y) = static_cast<Sample>(sample < 0 ? -magnitude : magnitude);
    }
  }
}

// A coefficient that the base also has is dropped; the others keep weight / 32 of their value.
// firstEntry is where the block starts in the base coefficients.
void dampCoefficients(std::span<Coefficient> values, const BaseSignificance& base, int firstEntry, int weight) {
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = base.coefficients[firstEntry + i] ? 0 : scale(values[i], weight, kWeightShift);
}

bool isCoded(const BaseSignificance& base, int flagBit) { return (base.codedFlags >> flagBit) & 1; }

// Blocks count in raster order, four to a row. Block 0 looks at block 3 of the left macroblock and
// block 12 of the one above; a missing macroblock counts as not coded.
bool hasCodedNeighbour(const RefinementMb& mb, int block) {
  const bool left = block % 4 > 0 ? isCoded(mb.base, block - 1) : mb.left && isCoded(mb.left->base, block + 3);
  const bool above = block >= 4 ? isCoded(mb.base, block - 4) : mb.above && isCoded(mb.above->base, block + 12);
  return left || above;
}

Block chromaBlock(Block samples, int block) { return samples.offset(4 * (block & 1), 2 * (block & 2)); }

}  // namespace

AdaptiveReference::AdaptiveReference(const SliceHeader& header, const SliceHeader& refinement)
    : m_iBlockWeight(refinement.max_diff_ref_scale_for_zero_base_block),
      m_iCoefficientWeight(refinement.max_diff_ref_scale_for_zero_base_coeff) {
  m_cCompensator.initSlice(header);
  m_cTransformer.initSlice(header);
}

ResultCode AdaptiveReference::appendReference(const Picture* refined, const Picture* base) {
  PictureList& list = m_cLists.get(PicStructure::Frame, 0);
  // A null entry still takes its place in the list, so later pictures keep their reference
  // indices.
  if (isSilent() || !refined || !base) return list.append(nullptr);
  // The list holds a bare pointer. Each picture has its own allocation, so its address stays valid
  // when the vector grows, and it lives as long as this object.
  Picture& difference = *m_apcDifferences.emplace_back(std::make_unique<Picture>(base->getFormat()));
  difference.subtract(*refined, *base);
  return list.append(&difference);
}

ResultCode AdaptiveReference::compensatePictureUnclipped(const SliceHeader& header, MacroblockDataArray& motion,
                                                         std::span<const RefinementMb> mbs, Picture& prediction) const {
  const SliceAccess access = motion.revisitSlice(header);
  for (const RefinementMb& mb : mbs) {
    const MacroblockNeighbourhood neighbourhood = access.getNeighbourhood(mb.address);
    TRY(compensateMbUnclipped(neighbourhood, mb, prediction.getMb(neighbourhood.getLocation())));
  }
  return ResultCode::Ok;
}

ResultCode AdaptiveReference::compensateMbUnclipped(const MacroblockNeighbourhood& motion, const RefinementMb& mb,
                                                    Planes prediction) const {
  // Leaves the prediction untouched: intra macroblocks have no motion to follow, and with both
  // weights zero the difference would vanish.
  if (mb.intra || isSilent()) return ResultCode::Ok;
  MbSampleBuffer difference;
  TRY(m_cCompensator.predictMb(
      motion, difference,
      {.lists = &m_cLists, .refinementDifference = true, .refinementFilter = RefinementFilter::Bilinear}));
  applyBaseReferenceWeights(mb, difference);
  addMb(prediction, prediction, difference);
  return ResultCode::Ok;
}

void AdaptiveReference::applyBaseReferenceWeights(const RefinementMb& mb, Planes difference) const {
  weighLuma(mb, difference[kLuma]);
  for (const int plane : {kCb, kCr}) weighChroma(mb.base, plane, difference[plane]);
}

void AdaptiveReference::weighLuma(const RefinementMb& mb, Block luma) const {
  const auto samplesOf = [&](int block) { return luma.offset(blockX(block), blockY(block)); };
  // With the 8x8 transform the choice is made per quadrant from the coded block pattern, and no
  // neighbour penalty applies.
  if (mb.base.transform8x8) {
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const Block samples = samplesOf(firstBlockOf(quadrant));
      if (mb.base.pattern.hasLuma(quadrant)) {
        weigh8x8(mb.base, 64 * quadrant, samples);
      } else {
        scaleBlock<8>(samples, m_iBlockWeight);
      }
    }
    return;
  }
  constexpr int kNeighbourPenalty = 4;
  for (int block = 0; block < 16; ++block) {
    if (isCoded(mb.base, block)) {
      weigh4x4(mb.base, 16 * block, samplesOf(block));
    } else {
      // The penalty is taken once even if both neighbours are coded: a weight of 10 drops to 6,
      // and one of 3 stops at 0.
      scaleBlock<4>(samplesOf(block), std::max(m_iBlockWeight - kNeighbourPenalty * hasCodedNeighbour(mb, block), 0));
    }
  }
}

void AdaptiveReference::weighChroma(const BaseSignificance& base, int plane, Block samples) const {
  const int firstBlock = 4 * (plane - kCb);
  const int firstEntry = CoefficientArray::kLumaCount + 16 * firstBlock;
  // Without base DC the four blocks are independent. With it, the DC values are tied together by
  // the 2x2 transform, so the whole plane must be transformed and damped at once.
  if (!isCoded(base, kCbfChromaDc + plane - kCb)) {
    for (int block = 0; block < 4; ++block) {
      if (isCoded(base, kCbfChromaAc + firstBlock + block)) {
        weigh4x4(base, firstEntry + 16 * block, chromaBlock(samples, block));
      } else {
        scaleBlock<4>(chromaBlock(samples, block), m_iBlockWeight);
      }
    }
    return;
  }
  alignas(32) std::array<Coefficient, 64> values;
  m_cTransformer.forwardChroma(values.data(), samples);
  dampCoefficients(values, base, firstEntry, m_iCoefficientWeight);
  // DC gets half the usual factor here and is halved again below, which removes the gain of 4 from
  // two Hadamard passes. Four block DCs of 16 become 64, 0, 0, 0, scale to 128, spread to 128 each
  // and end as 64, four times the input, as for any other DC.
  for (int i = 0; i < 64; ++i)
    values[i] = scale(values[i], normalisation4x4(i % 16), i % 16 == 0 ? kShiftChromaDc : kShift4x4);
  Transformer::forwardChromaDc(values.data());  // the Hadamard transform is its own inverse
  for (int block = 0; block < 4; ++block) {
    values[16 * block] = (values[16 * block] + 1) >> 1;
    m_cTransformer.inverse4x4ToResidual(chromaBlock(samples, block), &values[16 * block]);
  }
}

// The weight falls with the number of the block's base coefficients, and five of them leave nothing.
void AdaptiveReference::weigh4x4(const BaseSignificance& base, int firstEntry, Block samples) const {
  int count = 0;
  for (int i = 0; i < 16; ++i) count += base.coefficients[firstEntry + i];
  // A weight of 16 becomes 16, 12, 8, 4 and 0 for one to five coefficients. A count of zero is
  // treated as one and keeps the full weight.
  const int weight = m_iCoefficientWeight - ((clip3(1, 5, count) - 1) * m_iCoefficientWeight + 2) / 4;

  alignas(32) std::array<Coefficient, 16> values;
  m_cTransformer.forward4x4(values.data(), samples);
  dampCoefficients(values, base, firstEntry, weight);
  for (int i = 0; i < 16; ++i) values[i] = scale(values[i], normalisation4x4(i), kShift4x4);
  m_cTransformer.inverse4x4ToResidual(samples, values.data());
}

void AdaptiveReference::weigh8x8(const BaseSignificance& base, int firstEntry, Block samples) const {
  alignas(32) std::array<Coefficient, 64> values;
  m_cTransformer.forward8x8(values.data(), samples);
  dampCoefficients(values, base, firstEntry, m_iCoefficientWeight);
  for (int i = 0; i < 64; ++i) values[i] = scale(values[i], normalisation8x8(i), kShift8x8);
  // inverse8x8 adds to the samples it finds, so the old difference must be cleared, but only after
  // forward8x8 has read it. Clipping stays off because differences can be negative.
  clearBlock<8, 8>(samples);
  m_cTransformer.inverse8x8(samples, values.data(), Clipping::Off);
}

}  // namespace quarvel
