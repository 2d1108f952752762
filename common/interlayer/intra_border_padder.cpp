#include "common/interlayer/intra_border_padder.h"

#include "common/picture/mb_samples.h"

namespace quarvel {
namespace {

// A quadrant, mirrored so that the macroblock's corner is at its (0, 0) and the border at x = -1 and y = -1.
struct MirroredQuadrant {
  Sample* corner;
  ptrdiff_t columnStep;
  ptrdiff_t rowStep;
  int size;

  Sample& at(int x, int y) const { return corner[y * rowStep + x * columnStep]; }

  template <class Value>
  void fill(Value valueAt) const {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) at(x, y) = static_cast<Sample>(valueAt(x, y));
    }
  }

  void fillFromAbove() const {
    fill([this](int x, int) { return at(x, -1); });
  }
  void fillFromLeft() const {
    fill([this](int, int y) { return at(-1, y); });
  }
  void fillFromAboveLeftCorner() const {
    fill([this](int, int) { return at(-1, -1); });
  }

  // Like Intra_8x8_Diagonal_Down_Right.
  void fillDiagonal(bool cornerValid) const {
    const int cornerValue = cornerValid ? at(-1, -1) : (at(0, -1) + at(-1, 0) + 1) >> 1;
    const auto border = [&](int i) -> int { return i == 0 ? cornerValue : i > 0 ? at(i - 1, -1) : at(-1, -i - 1); };
    fill([&](int x, int y) { return (border(x - y - 1) + 2 * border(x - y) + border(x - y + 1) + 2) >> 2; });
  }

  void pad(const IntraBorderPadder::QuadrantSources& sources) const {
    if (sources.vertical && sources.horizontal) return fillDiagonal(sources.diagonal);
    if (sources.vertical) return fillFromAbove();
    if (sources.horizontal) return fillFromLeft();
    if (sources.diagonal) fillFromAboveLeftCorner();
  }
};

}  // namespace

void IntraBorderPadder::padMb(const Planes& mb, const MbSources& sources) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int size = kMbSize >> planeShift(plane);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const bool right = quadrant & 1, below = quadrant & 2;
      const MirroredQuadrant samples{&mb[plane].at(right ? size - 1 : 0, below ? size - 1 : 0), right ? -1 : 1,
                                     below ? -mb[plane].stride : mb[plane].stride, size / 2};
      samples.pad(sources[quadrant]);
    }
  }
}

// Chroma samples lie in the macroblock of the luma samples around them, so luma decides for all three planes.
bool IntraBorderPadder::isSourceSample(PicStructure view, int x, int y) const {
  const int width = m_rcRecords.getWidthInMbs();
  if (x < 0 || y < 0 || x >= kMbSize * width || y >= kMbSize * (m_rcRecords.getFrameHeightInMbs() >> isField(view))) {
    return false;
  }
  const int column = x / kMbSize;
  if (isField(m_ePicture)) return isSource(m_rcRecords.getRecord(m_rcRecords.getIndex({view, y / kMbSize, column})));
  // In a frame, the two macroblocks of a field pair take its rows in turn.
  const int frameY = isField(view) ? 2 * y + (view == PicStructure::BottomField) : y;
  const int pairTop = frameY / (2 * kMbSize) * 2;
  const auto recordAt = [&](int row) -> const MacroblockRecord& {
    return m_rcRecords.getRecord(m_rcRecords.getIndex({PicStructure::Frame, row, column}));
  };
  return isSource(recordAt(recordAt(pairTop).m_bField ? pairTop + (frameY & 1) : frameY / kMbSize));
}

IntraBorderPadder::MbSources IntraBorderPadder::getSources(const MbLocation& at) const {
  MbSources sources;
  if (isSource(m_rcRecords.getRecord(m_rcRecords.getIndex(at)))) return sources;
  const auto isSourceAt = [&](int x, int y) {
    return isSourceSample(at.structure, kMbSize * at.column + x, kMbSize * at.row + y);
  };
  constexpr int kHalf = kMbSize / 2;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const bool right = quadrant & 1, below = quadrant & 2;
    const int left = right ? kHalf : 0, top = below ? kHalf : 0;
    const int besideX = right ? kMbSize : -1, acrossY = below ? kMbSize : -1;
    // The row across a quadrant lies in one macroblock. The column beside a frame macroblock lies in two where the
    // neighbouring pair is a field pair.
    bool horizontal = true;
    for (int y = top; y < top + kHalf; ++y) horizontal = horizontal && isSourceAt(besideX, y);
    sources[quadrant] = {
        .vertical = isSourceAt(left, acrossY), .horizontal = horizontal, .diagonal = isSourceAt(besideX, acrossY)};
  }
  return sources;
}

// Clearing comes first, so that no inter sample can reach the texture; the fills then read only intra samples, and
// the order of the macroblocks does not matter.
void IntraBorderPadder::padPicture(Picture& frame) const {
  m_rcRecords.forEachMb(m_ePicture, [&](const MacroblockRecord& record, const MbLocation& at) {
    if (!isSource(record)) clearMacroblock(frame.getMb(at));
  });
  m_rcRecords.forEachMb(m_ePicture, [&](const MacroblockRecord& record, const MbLocation& at) {
    if (!isSource(record)) padMb(frame.getMb(at), getSources(at));
  });
}

}  // namespace quarvel
