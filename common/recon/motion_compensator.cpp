#include "common/recon/motion_compensator.h"

#include <algorithm>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/mb_sample_buffer.h"

namespace quarvel {
namespace {

// How far a macroblock may leave the picture, in quarter samples.
constexpr int kReachBeforePicture = 96;
constexpr int kReachAfterPicture = 32;

struct Area {
  int x;
  int y;
  int width;
  int height;

  bool isInside(int planeWidth, int planeHeight) const {
    return (x | y | (planeWidth - x - width) | (planeHeight - y - height)) >= 0;
  }
};

// A copy of an area that crosses the border of a plane, with the edge samples repeated.
class ExtendedArea {
 public:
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
  static constexpr int kSide = kMbSize + kFilterReachBefore + kFilterReachAfter;
  static constexpr int kStride = 24;
  Sample m_aSamples[kSide * kStride];
};

// Macroblocks further along the row will probably move alike. Those that share cache lines share out the rows.
// Unless it is inlined, GCC drops a function that only prefetches.
[[gnu::always_inline]] inline void prefetchAhead(const Picture& reference, int x, int y, int column) {
  constexpr int kAhead = 64;
  if (!Area{x + kAhead, y, 1, kMbSize}.isInside(reference.getFormat().width, reference.getFormat().height)) return;
  const ConstPlanes ahead = reference.getPlanes().offset(x + kAhead, y);
  for (int row = 0; row < 8; ++row) __builtin_prefetch(ahead[kLuma].row(kFilterReachAfter + 8 * (column & 1) + row));
  for (const int plane : {kCb, kCr}) {
    for (int row = 0; row < 2; ++row) __builtin_prefetch(ahead[plane].row(1 + 2 * (column & 3) + row));
  }
}

// The prediction of one macroblock.
class MbPrediction {
 public:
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
    return m_bPictureMissing && m_cInterpolation.clipping == Clipping::On ? ResultCode::Unavailable : ResultCode::Ok;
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
  void combine(const Planes& first, const Planes& second, Partition part, const Picture* const (&references)[2]) const;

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

bool MbPrediction::hasOneVector(int quadrant) const {
  const BlockMode mode = m_rcMb.isSkipOrDirect() ? BlockMode::Direct : m_rcMb.m_aeBlockModes[quadrant];
  return mode == BlockMode::Sub8x8 || (mode == BlockMode::Direct && m_rcHeader.getSps().direct_8x8_inference_flag);
}

bool MbPrediction::moveAlike(int quadrant, int other) const {
  const auto alike = [=](const MacroblockMotion& motion) {
    return (motion.m_aiRefIdx[quadrant] == motion.m_aiRefIdx[other]) &
           (motion[firstBlockOf(quadrant)] == motion[firstBlockOf(other)]);
  };
  return alike(m_rcMb.m_acMotion[0]) && alike(m_rcMb.m_acMotion[1]) && hasOneVector(quadrant) && hasOneVector(other);
}

void MbPrediction::predictMb() {
  if (m_rcMb.isIntra()) return;
  if (!m_rcMb.isInter8x8Mode() && (!m_rcMb.isSkipOrDirect() || m_rcHeader.isP())) {
    for (const Partition& part : partitionsOf(m_rcMb.m_eMode)) predictPartition(part);
    return;
  }
  // Quadrants that move alike are predicted together.
  const bool rowsAlike[] = {moveAlike(0, 1), moveAlike(2, 3)};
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
  for (const Partition& part : partitionsOf(direct ? BlockMode::Sub4x4 : mode, quadrant)) predictPartition(part);
}

void MbPrediction::predictPartition(Partition part) {
  const Planes dst = m_rcDst.offset(part.x(), part.y());
  const int refIdx[] = {m_rcMb.m_acMotion[0].getRefIdx(part.block),
                        m_bList1 ? m_rcMb.m_acMotion[1].getRefIdx(part.block) : kRefUnused};
  const Picture* const references[] = {m_rcLists.get(m_cAt.structure, 0).get(refIdx[0]),
                                       m_rcLists.get(m_cAt.structure, 1).get(refIdx[1])};
  const int list = refIdx[0] >= kFirstRef ? 0 : 1;
  const bool bi = list == 0 && refIdx[1] >= kFirstRef;
  if (!references[list] || (bi && !references[1])) [[unlikely]] {
    m_bPictureMissing = true;
    for (int plane = 0; plane < kPlanes; ++plane) {
      const BlockSize size = sizeIn(plane, part);
      for (int y = 0; y < size.height; ++y) std::fill_n(dst[plane].row(y), size.width, 0);
    }
    return;
  }
  predictFrom(*references[list], list, part, dst);
  if (bi) {
    MbSampleBuffer buffer;
    const Planes second = buffer.getPlanes();
    predictFrom(*references[1], 1, part, second);
    combine(dst, second, part, references);
  } else if (m_rcWeighting.isSingleWeighted()) {
    const PredictionWeights weights = getExplicitWeights(list, part);
    for (int plane = 0; plane < kPlanes; ++plane) {
      m_rcWeighting.weightSingle(dst[plane], plane, sizeIn(plane, part), weights[plane]);
    }
  }
}

PredictionWeights MbPrediction::getExplicitWeights(int list, Partition part) const {
  return explicitWeights(m_rcHeader, list,
                         (m_rcMb.m_acMotion[list].getRefIdx(part.block) - kFirstRef) >> m_bMbaffField);
}

void MbPrediction::combine(const Planes& first, const Planes& second, Partition part,
                           const Picture* const (&references)[2]) const {
  if (!m_rcWeighting.isBiWeighted()) {
    for (int plane = 0; plane < kPlanes; ++plane)
      m_rcWeighting.average(first[plane], second[plane], sizeIn(plane, part));
    return;
  }
  const std::array<PredictionWeights, 2> weights =
      m_rcWeighting.isSingleWeighted() ? std::array{getExplicitWeights(0, part), getExplicitWeights(1, part)}
                                       : implicitWeights(m_rcHeader.getDistScaleFactor(
                                             m_cAt.structure, references[0]->getPoc(), references[1]->getPoc()));
  for (int plane = 0; plane < kPlanes; ++plane) {
    m_rcWeighting.weightBi(first[plane], second[plane], plane, sizeIn(plane, part), weights[0][plane],
                           weights[1][plane]);
  }
}

MotionVector MbPrediction::limitToWindow(MotionVector mv, const VideoFormat& format) const {
  const auto limit = [](int component, int mbPosition, int pictureSize) {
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
    mv = limitToWindow(mv + MotionVector{0, offset}, reference.getFormat());
  }
  predictChroma(reference, m_rcInterpolator.roundChromaVector(mv),
                {area.x / 2, area.y / 2, area.width / 2, area.height / 2}, dst);
}

// The filters may read into the margin of a picture where their taps are zero.
void MbPrediction::predictLuma(const Picture& reference, MotionVector mv, Area area, Block dst) const {
  constexpr int kBefore = kFilterReachBefore, kReach = kFilterReachBefore + kFilterReachAfter;
  const int x = area.x + (mv.x >> 2), y = area.y + (mv.y >> 2);
  const auto withReach = [&](bool across, bool down) {
    return Area{x - across * kBefore, y - down * kBefore, area.width + across * kReach, area.height + down * kReach};
  };
  const MotionVector fraction{mv.x & 3, mv.y & 3};
  const bool smoothed = m_cInterpolation.smoothed;
  const VideoFormat& format = reference.getFormat();
  ExtendedArea extended;
  const ConstBlock src = withReach(fraction.x || smoothed, fraction.y || smoothed).isInside(format.width, format.height)
                             ? reference[kLuma].offset(x, y)
                             : extended.load(reference, kLuma, withReach(true, true)).offset(kBefore, kBefore);
  m_rcInterpolator.predictLumaBlock(dst, src, fraction, {area.width, area.height}, m_cInterpolation);
}

void MbPrediction::predictChroma(const Picture& reference, MotionVector mv, Area area, const Planes& dst) const {
  const int x = area.x + (mv.x >> 3), y = area.y + (mv.y >> 3);
  const MotionVector fraction{mv.x & 7, mv.y & 7};
  const Area read{x, y, area.width + (fraction.x != 0), area.height + (fraction.y != 0)};
  const bool inside = read.isInside(reference.getFormat().planeWidth(kCb), reference.getFormat().planeHeight(kCb));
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
  prediction.predictQuadrant(block8x8);
  return prediction.getResult();
}

}  // namespace quarvel
