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

  void pad(bool vertical, bool horizontal, bool diagonal) const {
    if (vertical && horizontal) return fillDiagonal(diagonal);
    if (vertical) return fillFromAbove();
    if (horizontal) return fillFromLeft();
    if (diagonal) fillFromAboveLeftCorner();
  }
};

}  // namespace

void IntraBorderPadder::padMb(const Planes& mb, unsigned mask) {
  constexpr unsigned kDiagonals[4] = {kAboveLeft, kAboveRight, kBelowLeft, kBelowRight};
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int size = kMbSize >> planeShift(plane);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const bool right = quadrant & 1, below = quadrant & 2;
      const MirroredQuadrant samples{&mb[plane].at(right ? size - 1 : 0, below ? size - 1 : 0), right ? -1 : 1,
                                     below ? -mb[plane].stride : mb[plane].stride, size / 2};
      samples.pad(mask & (below ? kBelow : kAbove), mask & (right ? kRight : kLeft), mask & kDiagonals[quadrant]);
    }
  }
}

bool IntraBorderPadder::isSource(int row, int column) const {
  return row >= 0 && row < getHeightInMbs() && column >= 0 && column < m_rcRecords.getWidthInMbs() &&
         isSource(m_rcRecords.getRecord(m_rcRecords.getIndex(MbLocation{m_ePicture, row, column})));
}

unsigned IntraBorderPadder::getIntraNeighbourMask(int row, int column) const {
  constexpr MbPosition kClockwise[8] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};
  if (isSource(row, column)) return 0;
  unsigned mask = 0;
  for (int bit = 0; bit < 8; ++bit) mask |= isSource(row + kClockwise[bit].row, column + kClockwise[bit].column) << bit;
  return mask;
}

// Padding goes by the rows of the picture, also across the field pairs of an MBAFF frame. Clearing comes first and
// goes by each macroblock's own structure, so that no inter sample can reach the texture.
void IntraBorderPadder::padPicture(Picture& frame) const {
  m_rcRecords.forEachMb(m_ePicture, [&](const MacroblockRecord& record, const MbLocation& at) {
    if (!isSource(record)) clearMacroblock(frame.getMb(at));
  });
  for (int row = 0; row < getHeightInMbs(); ++row) {
    for (int column = 0; column < m_rcRecords.getWidthInMbs(); ++column) {
      if (const unsigned mask = getIntraNeighbourMask(row, column)) padMb(frame.getMb({m_ePicture, row, column}), mask);
    }
  }
}

}  // namespace quarvel
