/*
 * Builds the inter prediction of a macroblock or of one quadrant from the reference pictures of
 * its slice. A short-lived MbPrediction gathers what the call needs, splits the macroblock into
 * partitions with one vector each, joins quadrants that move alike, and predicts each partition
 * from list 0, list 1 or both. The first prediction goes straight into the destination; a second
 * one goes into a local buffer and is then mixed in. Blocks that reach past the border of a
 * picture are read from a padded copy. initSlice must have run for the slice before anything is
 * predicted.
 */
#include "common/recon/motion_compensator.h"

#include <algorithm>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/mb_sample_buffer.h"

namespace quarvel {
namespace {

// How far a macroblock may leave the picture, in quarter samples.
constexpr int kReachBeforePicture = 96;
// Beyond these limits a whole macroblock, with what the filters read around it, sees only repeated
// border samples, so limiting a vector does not change the prediction: 96 is 24 samples, 8 more
// than a macroblock is wide, and 32 is 8 samples past the far border.
constexpr int kReachAfterPicture = 32;

constexpr int kFilterReach = kFilterReachBefore + kFilterReachAfter;

struct Area {
  int x;
  int y;
  int width;
  int height;

  // With the samples that the luma filters read on both sides.
  Area withReachAcross() const { return {x - kFilterReachBefore, y, width + kFilterReach, height}; }
  Area withReachDown() const { return {x, y - kFilterReachBefore, width, height + kFilterReach}; }

  bool isInside(int planeWidth, int planeHeight) const {
    // The sign bit of the OR is set if any of the four distances is negative.
    return (x | y | (planeWidth - x - width) | (planeHeight - y - height)) >= 0;
  }
};

// A copy of an area that crosses the border of a plane, with the edge samples repeated.
class ExtendedArea {
 public:
  // Columns before insideFrom lie left of the plane and those from insideTo on lie right of it. An
  // area at x = -5 that is 21 wide gets five columns of padding and then 16 copied ones; an area
  // wholly to one side copies none. The returned block points into this object, which must outlive
  // its use.
  ConstBlock load(const Picture& picture, int plane, Area area) {
    const int planeWidth = picture.getFormat().planeWidth(plane), lastRow = picture.getFormat().planeHeight(plane) - 1;
    const int insideFrom = clip3(0, area.width, -area.x), insideTo = clip3(0, area.width, planeWidth - area.x);
    const Block copy{m_aSamples, kStride};
    for (int y = 0; y < area.height; ++y) {
      const Sample* from = picture[plane].row(clip3(0, lastRow, area.y + y));
      Sample* to = copy.row(y);
      std::fill(to, to + insideFrom, from[0]);
      if (insideFrom < insideTo) std::copy(from + area.x + insideFrom, from + area.x + insideTo, to + insideFrom);
      std::fill(to + insideTo, to + area.width, from[planeWidth - 1]);
    }
    return copy;
  }

 private:
  static constexpr int kSide = kMbSize + kFilterReach;
  static constexpr int kStride = 24;
  Sample m_aSamples[kSide * kStride];
};

// Macroblocks further along the row will probably move alike. Those that share cache lines share out the rows.
// Unless it is inlined, GCC drops a function that only prefetches.
[[gnu::always_inline]] inline void prefetchAhead(const Picture& reference, int x, int y, int column) {
  constexpr int kAhead = 64;
  if (!Area{x + kAhead, y, 1, kMbSize}.isInside(reference.getFormat().width, reference.getFormat().height)) return;
  const ConstPlanes ahead = reference.getPlanes().offset(x + kAhead, y);
  // Two neighbouring macroblocks take eight luma rows each, and four take two chroma rows each:
  // columns 0 to 3 fetch chroma rows 1-2, 3-4, 5-6 and 7-8.
  for (int row = 0; row < 8; ++row) __builtin_prefetch(ahead[kLuma].row(kFilterReachAfter + 8 * (column & 1) + row));
  for (const int plane : {kCb, kCr}) {
    for (int row = 0; row < 2; ++row) __builtin_prefetch(ahead[plane].row(1 + 2 * (column & 3) + row));
  }
}

// A partition with what it is predicted from.
struct PartitionPrediction {
  Partition part;
  std::array<const Picture*, 2> references;
};

// The prediction of one macroblock.
class MbPrediction {
 public:
  // Keeps references to what it is given, so it must not outlive that. A refinement difference is
  // signed and therefore not clipped, and like a P slice it uses list 0 alone.
  MbPrediction(const MotionCompensator& tools, const MacroblockNeighbourhood& neighbourhood, const Planes& dst,
               const CompensationOptions& options)
      : m_rcInterpolator(tools.getInterpolator()),
        m_rcWeighting(tools.getWeightedPredictor()),
        m_rcHeader(neighbourhood.getSliceHeader()),
        m_rcMb(options.record ? *options.record : neighbourhood.getCurrent()),
        m_rcLists(options.lists ? *options.lists : neighbourhood.getSlice().getLists()),
        m_rcDst(dst),
        m_cAt(neighbourhood.getLocation()),
        m_cInterpolation{options.refinementDifference ? Clipping::Off : Clipping::On, options.refinementFilter,
                         options.smoothingAllowed && m_rcMb.m_bSmoothedReference},
        m_bList1(!options.refinementDifference && !m_rcHeader.isP()),
        m_bMbaffField(neighbourhood.isMbaffField()) {}

  void predictMb();
  void predictQuadrant(int quadrant);

  ResultCode getResult() const {
    // Partitions without a picture are cleared. In a difference that means no change, so only a
    // normal prediction reports it.
    const bool signedDifference = m_cInterpolation.clipping == Clipping::Off;
    return m_bPictureMissing && !signedDifference ? ResultCode::Unavailable : ResultCode::Ok;
  }

 private:
  bool hasOneVector(int quadrant) const;
  bool moveAlike(int quadrant, int other) const;
  void predictPartition(Partition part);
  void predictFrom(const Picture& reference, int list, Partition part, const Planes& dst) const;
  void predictLuma(const Picture& reference, MotionVector mv, Area area, Block dst) const;
  void predictChroma(const Picture& reference, MotionVector mv, Area area, const Planes& dst) const;
  MotionVector limitToWindow(MotionVector mv, const VideoFormat& format) const;
  PredictionWeights getExplicitWeights(int list, Partition part) const;
  std::array<PredictionWeights, 2> getBiWeights(const PartitionPrediction& prediction) const;
  void addSecondList(const Planes& first, const PartitionPrediction& prediction) const;
  void weightOneList(const Planes& samples, int list, Partition part) const;

  const SubpelInterpolator& m_rcInterpolator;
  const WeightedPredictor& m_rcWeighting;
  const SliceHeader& m_rcHeader;
  const MacroblockRecord& m_rcMb;
  const ReferenceLists& m_rcLists;
  const Planes& m_rcDst;
  MbLocation m_cAt;
  InterpolationOptions m_cInterpolation;
  bool m_bList1;
  bool m_bMbaffField;
  bool m_bPictureMissing = false;
};

BlockSize sizeIn(int plane, Partition part) {
  return {part.lumaWidth() >> planeShift(plane), part.lumaHeight() >> planeShift(plane)};
}

void clearPartition(const Planes& samples, Partition part) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const BlockSize size = sizeIn(plane, part);
    for (int y = 0; y < size.height; ++y) std::fill_n(samples[plane].row(y), size.width, 0);
  }
}

// Skip and direct macroblocks count as direct in all quadrants, whatever the block modes say.
// Direct gives one vector for 8x8 samples only if the SPS has direct_8x8_inference_flag set.
bool MbPrediction::hasOneVector(int quadrant) const {
  const BlockMode mode = m_rcMb.isSkipOrDirect() ? BlockMode::Direct : m_rcMb.m_aeBlockModes[quadrant];
  return mode == BlockMode::Sub8x8 || (mode == BlockMode::Direct && m_rcHeader.getSps().direct_8x8_inference_flag);
}

// Only the first vector of each quadrant is compared, which is enough because both quadrants must
// also have a single vector.
bool MbPrediction::moveAlike(int quadrant, int other) const {
  const auto alike = [=](const MacroblockMotion& motion) {
    return (motion.m_aiRefIdx[quadrant] == motion.m_aiRefIdx[other]) &&
           (motion[firstBlockOf(quadrant)] == motion[firstBlockOf(other)]);
  };
  return alike(m_rcMb.m_acMotion[0]) && alike(m_rcMb.m_acMotion[1]) && hasOneVector(quadrant) && hasOneVector(other);
}

void MbPrediction::predictMb() {
  if (m_rcMb.isIntra()) return;
  // The mode itself gives the partitions of 16x16, 16x8, 8x16 and P skip. Skip and direct
  // macroblocks of B slices go by quadrants, as their vectors may differ.
  if (!m_rcMb.isInter8x8Mode() && (!m_rcMb.isSkipOrDirect() || m_rcHeader.isP())) {
    for (const Partition& part : partitionsOf(m_rcMb.m_eMode)) predictPartition(part);
    return;
  }
  // Quadrants that move alike are predicted together.
  const bool rowsAlike[] = {moveAlike(0, 1), moveAlike(2, 3)};
  // With both rows alike in themselves, comparing quadrants 0 and 2 settles all four. Quadrants
  // that match only in a column are not joined, which costs time but gives the same samples.
  if (rowsAlike[0] && rowsAlike[1] && moveAlike(0, 2)) return predictPartition(kWholeMb);
  for (int row = 0; row < 2; ++row) {
    if (rowsAlike[row]) {
      predictPartition(kPartitions16x8[row]);
    } else {
      predictQuadrant(2 * row);
      predictQuadrant(2 * row + 1);
    }
  }
}

void MbPrediction::predictQuadrant(int quadrant) {
  if (hasOneVector(quadrant)) return predictPartition(kQuadrants[quadrant]);
  const BlockMode mode = m_rcMb.m_aeBlockModes[quadrant];
  const bool direct = m_rcMb.isSkipOrDirect() || mode == BlockMode::Direct;
  // Direct without inference may have a different vector in each 4x4 block.
  for (const Partition& part : partitionsOf(direct ? BlockMode::Sub4x4 : mode, quadrant)) predictPartition(part);
}

void MbPrediction::predictPartition(Partition part) {
  const Planes dst = m_rcDst.offset(part.x(), part.y());
  const int refIdx[] = {m_rcMb.m_acMotion[0].getRefIdx(part.block),
                        m_bList1 ? m_rcMb.m_acMotion[1].getRefIdx(part.block) : kRefUnused};
  const std::array references{m_rcLists.get(m_cAt.structure, 0).get(refIdx[0]),
                              m_rcLists.get(m_cAt.structure, 1).get(refIdx[1])};
  const int list = refIdx[0] >= kFirstRef ? 0 : 1;
  const bool bi = list == 0 && refIdx[1] >= kFirstRef;
  // One missing picture is enough to clear the whole partition, even if the other list has its
  // own. The remaining partitions are still predicted, and getResult tells the caller.
  if (!references[list] || (bi && !references[1])) [[unlikely]] {
    m_bPictureMissing = true;
    return clearPartition(dst, part);
  }
  predictFrom(*references[list], list, part, dst);
  if (bi) {
    addSecondList(dst, {part, {references[0], references[1]}});
  } else if (m_rcWeighting.isSingleWeighted()) {
    weightOneList(dst, list, part);
  }
}

PredictionWeights MbPrediction::getExplicitWeights(int list, Partition part) const {
  const int stored = m_rcMb.m_acMotion[list].getRefIdx(part.block);
  // Weights are given for frames, but a field macroblock of an MBAFF frame counts fields, two to a
  // frame: field indices 4 and 5 both use the weights of frame 2. Stored indices start at
  // kFirstRef, which is taken off last.
  return explicitWeights(m_rcHeader, list, (m_bMbaffField ? toFrameRefIdx(stored) : stored) - kFirstRef);
}

std::array<PredictionWeights, 2> MbPrediction::getBiWeights(const PartitionPrediction& prediction) const {
  const auto& [part, references] = prediction;
  // Only called when two predictions are weighted, so if single ones are not, the weights are the
  // implicit ones, which follow from the distances in output order.
  if (m_rcWeighting.isSingleWeighted()) return {getExplicitWeights(0, part), getExplicitWeights(1, part)};
  return implicitWeights(
      m_rcHeader.getDistScaleFactor(m_cAt.structure, references[0]->getPoc(), references[1]->getPoc()));
}

void MbPrediction::weightOneList(const Planes& samples, int list, Partition part) const {
  const PredictionWeights weights = getExplicitWeights(list, part);
  for (int plane = 0; plane < kPlanes; ++plane) {
    m_rcWeighting.weightSingle(samples[plane], plane, sizeIn(plane, part), weights[plane]);
  }
}

void MbPrediction::addSecondList(const Planes& first, const PartitionPrediction& prediction) const {
  const Partition part = prediction.part;
  MbSampleBuffer buffer;
  const Planes second = buffer.getPlanes();
  predictFrom(*prediction.references[1], 1, part, second);
  if (!m_rcWeighting.isBiWeighted()) {
    for (int plane = 0; plane < kPlanes; ++plane) {
      m_rcWeighting.average(first[plane], second[plane], sizeIn(plane, part));
    }
    return;
  }
  const auto [weights0, weights1] = getBiWeights(prediction);
  for (int plane = 0; plane < kPlanes; ++plane) {
    m_rcWeighting.weightBi(first[plane], second[plane], plane, sizeIn(plane, part), weights0[plane], weights1[plane]);
  }
}

MotionVector MbPrediction::limitToWindow(MotionVector mv, const VideoFormat& format) const {
  const auto limit = [](int component, int mbPosition, int pictureSize) {
    // The limits apply to the position of the macroblock, not of the partition. In column 2 of a
    // picture 64 wide, the origin is 128 and the component stays within -224 to 160, which keeps
    // the macroblock's left edge between samples -24 and 72.
    const int origin = 4 * kMbSize * mbPosition;
    return clip3(-kReachBeforePicture - origin, 4 * pictureSize + kReachAfterPicture - origin, component);
  };
  return {limit(mv.x, m_cAt.column, format.width), limit(mv.y, m_cAt.row, format.height)};
}

void MbPrediction::predictFrom(const Picture& reference, int list, Partition part, const Planes& dst) const {
  MotionVector mv = limitToWindow(m_rcMb.m_acMotion[list][part.block], reference.getFormat());
  const Area area{kMbSize * m_cAt.column + part.x(), kMbSize * m_cAt.row + part.y(), part.lumaWidth(),
                  part.lumaHeight()};
  if (part.block == 0) prefetchAhead(reference, area.x + (mv.x >> 2), area.y + (mv.y >> 2), m_cAt.column);
  predictLuma(reference, mv, area, dst[kLuma]);
  if (isField(m_cAt.structure) && reference.getStructure() == oppositeField(m_cAt.structure)) {
    // The chroma rows of the two fields are a quarter of a row apart (Table 8-9).
    const int offset = m_cAt.structure == PicStructure::BottomField ? 2 : -2;
    // Only chroma gets the offset, so luma is predicted before it is added. The sum may leave the
    // window and is limited again.
    mv = limitToWindow(mv + MotionVector{0, offset}, reference.getFormat());
  }
  predictChroma(reference, m_rcInterpolator.roundChromaVector(mv),
                {area.x / 2, area.y / 2, area.width / 2, area.height / 2}, dst);
}

// The filters may read into the margin of a picture where their taps are zero.
void MbPrediction::predictLuma(const Picture& reference, MotionVector mv, Area area, Block dst) const {
  // The shift rounds down, so the fraction is never negative: a component of -5 gives the whole
  // part -2 and the fraction 3, which is -1.25 samples.
  const Area displaced{area.x + (mv.x >> 2), area.y + (mv.y >> 2), area.width, area.height};
  const MotionVector fraction{mv.x & 3, mv.y & 3};
  Area read = displaced;
  if (fraction.x || m_cInterpolation.smoothed) read = read.withReachAcross();
  if (fraction.y || m_cInterpolation.smoothed) read = read.withReachDown();
  // Must live until the interpolation is done, as the source may point into it. The padded copy
  // has the filter reach on all four sides, whatever the fraction, so the block starts at that
  // offset.
  ExtendedArea extended;
  const ConstBlock src = read.isInside(reference.getFormat().width, reference.getFormat().height)
                             ? reference[kLuma].offset(displaced.x, displaced.y)
                             : extended.load(reference, kLuma, displaced.withReachAcross().withReachDown())
                                   .offset(kFilterReachBefore, kFilterReachBefore);
  m_rcInterpolator.predictLumaBlock(dst, src, fraction, {area.width, area.height}, m_cInterpolation);
}

void MbPrediction::predictChroma(const Picture& reference, MotionVector mv, Area area, const Planes& dst) const {
  // A quarter of a luma sample is an eighth of a chroma sample, so the same vector splits at three
  // bits here.
  const int x = area.x + (mv.x >> 3), y = area.y + (mv.y >> 3);
  const MotionVector fraction{mv.x & 7, mv.y & 7};
  // The bilinear filter needs one more column or row only where the fraction is not zero, so a
  // block at the very border can still be read in place.
  const Area read{x, y, area.width + (fraction.x != 0), area.height + (fraction.y != 0)};
  const bool inside = read.isInside(reference.getFormat().planeWidth(kCb), reference.getFormat().planeHeight(kCb));
  // Cb and Cr are interpolated in one call, so each needs a buffer of its own.
  ExtendedArea extended[2];
  ConstPlanes src;
  for (const int plane : {kCb, kCr}) {
    src.planes[plane] = inside ? reference[plane].offset(x, y)
                               : extended[plane - kCb].load(reference, plane, {x, y, area.width + 1, area.height + 1});
  }
  m_rcInterpolator.predictChromaBlocks(dst, src, fraction, {area.width, area.height}, m_cInterpolation.clipping);
}

}  // namespace

void MotionCompensator::initSlice(const SliceHeader& header) {
  m_cInterpolator.initSlice(header);
  m_cWeightedPredictor.initSlice(header);
}

ResultCode MotionCompensator::predictMb(const MacroblockNeighbourhood& neighbourhood, const Planes& dst,
                                        const CompensationOptions& options) const {
  MbPrediction prediction(*this, neighbourhood, dst, options);
  prediction.predictMb();
  return prediction.getResult();
}

ResultCode MotionCompensator::compensate8x8(const MacroblockNeighbourhood& neighbourhood, int block8x8,
                                            const Planes& dst, const CompensationOptions& options) const {
  MbPrediction prediction(*this, neighbourhood, dst, options);
  // `dst` is the whole macroblock here too, since predictPartition adds the position of the
  // partition. Unlike predictMb, this does not test for intra macroblocks.
  prediction.predictQuadrant(block8x8);
  return prediction.getResult();
}

}  // namespace quarvel
