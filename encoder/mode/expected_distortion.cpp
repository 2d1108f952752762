/*
 * Estimates the error that a macroblock takes over from the pictures it is predicted from when
 * coded data may be lost. A picture can carry a map with one value for each 4x4 block of its
 * frame. Sums over the maps of the references or the base picture serve the mode decision, while
 * updateMap() writes the decided macroblock's own entries, weighing inherited error against that
 * of concealment. A picture without a map counts as free of error, so maps must be filled before
 * other pictures predict from them.
 */
#include "encoder/mode/expected_distortion.h"

#include "common/picture/picture.h"

namespace quarvel {
namespace {

constexpr int kBlocks = 16;
constexpr int kPercent = 100;

constexpr Partition blockArea(int block) { return {static_cast<uint8_t>(block), 1, 1}; }

// A 4x4 block's place in the map of its frame, in which the block rows of two fields alternate.
struct MapPosition {
  int x;
  int y;

  // In a field, sample row 20 lies in block row 5, which becomes row 10 of the frame's map plus
  // the index of the field.
  MapPosition(PicStructure structure, int sampleX, int sampleY)
      : x(sampleX / 4), y(isField(structure) ? sampleY / 4 * 2 + structureIndex(structure) : sampleY / 4) {}
  MapPosition(const MbLocation& mb, int block)
      : MapPosition(mb.structure, kMbSize * mb.column + blockX(block), kMbSize * mb.row + blockY(block)) {}
};

size_t mapIndex(const Picture& picture, int x, int y) {
  const VideoFormat& format = picture.getFrame().getFormat();
  // Positions past the right or bottom edge take the last column or row. Negative ones are not
  // caught here, so callers must not pass them.
  return static_cast<size_t>(std::min(y, format.height / 4 - 1)) * (format.width / 4) +
         std::min(x, format.width / 4 - 1);
}

Distortion mapEntry(const Picture* picture, int x, int y) {
  return picture && !picture->getBlockMap().empty() ? picture->getBlockMap()[mapIndex(*picture, x, y)] : 0;
}

// Over a 4x4 block of two macroblocks, with its chroma.
Distortion getBlockSse(ConstPlanes a, ConstPlanes b, int block) {
  a = a.offset(blockX(block), blockY(block));
  b = b.offset(blockX(block), blockY(block));
  Distortion sum = 0;
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int size = 4 >> planeShift(plane);
    sum += sumOfSquaredDifferences(a[plane], b[plane], size, size);
  }
  return sum;
}

// The chance that a macroblock arrives with all that it needs, as a fraction.
struct Reception {
  // With eight layers total is 10^16, so a 64-bit product would overflow for distortions above
  // 922.
  __extension__ using Wide = __int128;  // 100 to the power of eight layers, times a distortion

  Wide received = 1;
  Wide total = 1;

  Reception(const LossModel& model, bool needsLowerLayers) {
    // With losses of 10 and 20 percent in two needed layers, received is 90 * 80 = 7200 of 10000,
    // and mix(100, 600) gives (100 * 7200 + 600 * 2800) / 10000 = 240.
    for (int layer = needsLowerLayers ? 0 : model.layer; layer <= model.layer; ++layer) {
      received *= kPercent - clip3(0, kPercent, model.lossPercent[layer]);
      total *= kPercent;
    }
  }

  Distortion mix(Distortion ifReceived, Distortion ifLost) const {
    return static_cast<Distortion>((ifReceived * received + ifLost * (total - received)) / total);
  }
};

}  // namespace

Distortion ExpectedDistortion::getMeanExpectedDistortion(const Picture& reference, const Partition& area,
                                                         MotionVector mv) const {
  const MbLocation mb = m_rcContext.mb->getLocation();
  const VideoFormat& format = reference.getFormat();
  Distortion sum = 0;
  for (int top = area.y(); top < area.y() + area.lumaHeight(); top += 4) {
    for (int left = area.x(); left < area.x() + area.lumaWidth(); left += 4) {
      // The vector is in quarter samples and its fraction is dropped. Rounding towards zero does
      // no harm at negative positions, which are clipped to 0 below.
      const int x = (mv.x + 4 * (kMbSize * mb.column + left)) / 4, y = (mv.y + 4 * (kMbSize * mb.row + top)) / 4;
      for (int sample = 0; sample < 16; ++sample) {
        const MapPosition at(reference.getStructure(), clip3(0, format.width - 1, x + sample % 4),
                             clip3(0, format.height - 1, y + sample / 4));
        sum += mapEntry(&reference, at.x, at.y);
      }
    }
  }
  // Sixteen entries were added for each 4x4 block, so the shift leaves the sum of the blocks'
  // means. A block moved right by one sample takes 12/16 of one entry and 4/16 of the next.
  return sum >> 4;
}

Distortion ExpectedDistortion::ofArea(const MacroblockRecord& record, const Partition& area, List1Share share) const {
  std::array<std::optional<Distortion>, 2> terms;
  for (int list = 0; list < 2; ++list) {
    const MvRef motion = record.m_acMotion[list].getMotion(area.block);
    if (const Picture* reference = m_rcContext.getList(list).get(motion.refIdx)) {
      terms[list] = getMeanExpectedDistortion(*reference, area, motion.mv);
    }
  }
  const Distortion sum = terms[0].value_or(0) + terms[1].value_or(0);
  // Terms of 40 and 20 give 30 for bi-prediction, while 20 from list 1 alone stays 20 or, with
  // Half, becomes 10.
  return terms[1] && (terms[0] || share == List1Share::Half) ? sum / 2 : sum;
}

Distortion ExpectedDistortion::ofInterMb(const MacroblockRecord& record) const {
  if (!m_rcContext.request.lossModel) return 0;
  Distortion sum = 0;
  // Motion may change from block to block in these modes, whereas in the others one vector holds
  // for a whole partition.
  if (record.m_bBaseMode || record.isInter8x8Mode() || record.isSkipOrDirect()) {
    for (int block = 0; block < kBlocks; ++block) sum += ofArea(record, blockArea(block));
  } else {
    for (const Partition& part : partitionsOf(record.m_eMode)) sum += ofArea(record, part);
  }
  return sum;
}

Distortion ExpectedDistortion::ofQuadrant(const MacroblockRecord& record, int quadrant) const {
  if (!m_rcContext.request.lossModel) return 0;
  Distortion sum = 0;
  for (const Partition& part : partitionsOf(record.m_aeBlockModes[quadrant], quadrant)) sum += ofArea(record, part);
  return sum;
}

Distortion ExpectedDistortion::ofBaseBlock(int block) const {
  const LossModel& model = *m_rcContext.request.lossModel;
  const MapPosition at(m_rcContext.mb->getLocation(), block);
  return mapEntry(model.base, static_cast<int>(at.x / model.scaleX), static_cast<int>(at.y / model.scaleY));
}

Distortion ExpectedDistortion::ofIntraBase() const {
  if (!m_rcContext.request.lossModel) return 0;
  Distortion sum = 0;
  for (int block = 0; block < kBlocks; ++block) sum += ofBaseBlock(block);
  return sum;
}

// The error of showing the concealment picture instead, and what that picture is expected to be wrong by itself.
Distortion ExpectedDistortion::ofConcealment(int block) const {
  const Picture* concealment = m_rcContext.request.lossModel->concealment;
  if (!concealment) return 0;
  const MbLocation mb = m_rcContext.mb->getLocation();
  const MapPosition at(mb, block);
  return getBlockSse(m_rcContext.request.reconstruction->getMb(mb), concealment->getMb(mb), block) +
         mapEntry(concealment, at.x, at.y);
}

void ExpectedDistortion::updateMap(const MacroblockRecord& record, List1Share share) const {
  const MacroblockRequest& request = m_rcContext.request;
  if (!request.lossModel || !request.distortionMap) return;
  if (request.distortionMap->getBlockMap().empty()) request.distortionMap->allocateBlockMap();
  // With a base layer the macroblock also needs the layers below, so their losses lower its chance
  // of reception.
  const Reception reception(*request.lossModel, m_rcContext.hasBase());
  for (int block = 0; block < kBlocks; ++block) {
    Distortion inherited = 0;
    // Other intra macroblocks match neither case and inherit nothing, so only concealment adds to
    // their entries.
    if (record.isInter()) inherited = ofArea(record, blockArea(block), share);
    if (record.isIntraBase()) inherited = ofBaseBlock(block);
    const MapPosition at(m_rcContext.mb->getLocation(), block);
    request.distortionMap->getBlockMap()[mapIndex(*request.distortionMap, at.x, at.y)] =
        reception.mix(inherited, ofConcealment(block));
  }
}

}  // namespace quarvel
