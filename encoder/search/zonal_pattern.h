#pragma once

#include <vector>

#include "common/dsp/distortion.h"

namespace quarvel {

// A displacement in whole samples.
struct SearchPoint {
  int x = 0;
  int y = 0;

  constexpr SearchPoint operator+(SearchPoint other) const { return {x + other.x, y + other.y}; }
  constexpr SearchPoint operator-(SearchPoint other) const { return {x - other.x, y - other.y}; }
  constexpr SearchPoint operator*(int factor) const { return {x * factor, y * factor}; }
  bool operator==(const SearchPoint&) const = default;
};

inline constexpr SearchPoint kLeft = {-1, 0}, kRight = {1, 0}, kUp = {0, -1}, kDown = {0, 1};

// How far from the centre a point of the pattern counts as being, and, at distance 1, in which direction.
struct ZonalMove {
  int distance = 0;
  SearchPoint direction;
};

// The points that the zonal search checks around its best position: diamonds of doubling size up to the search range.
class ZonalPattern {
 public:
  explicit ZonalPattern(int range);

  int getSize() const { return static_cast<int>(m_cMoves.size()); }
  SearchPoint getOffset(int index) const { return {m_cX[index], m_cY[index]}; }
  ZonalMove getMove(int index) const { return m_cMoves[index]; }
  SearchPattern around(SearchPoint centre) const { return {centre.x, centre.y, m_cX, m_cY}; }

 private:
  void addDiamond(int distance);
  void add(SearchPoint offset, ZonalMove move);

  std::vector<int32_t> m_cX;
  std::vector<int32_t> m_cY;
  std::vector<ZonalMove> m_cMoves;
};

}  // namespace quarvel
