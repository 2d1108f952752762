/*
 * Builds the point list once, diamond by diamond from the centre outwards, as parallel arrays that
 * add keeps equally long, and pads it to a multiple of the group size.
 */
#include "encoder/search/zonal_pattern.h"

namespace quarvel {
namespace {

constexpr int kLargestEightPointDiamond = 8;
constexpr int kBeyondAnyWindow = 1 << 16;

}  // namespace

ZonalPattern::ZonalPattern(int range) {
  // A range of 50 gives diamonds 1, 2, 4, 8, 16 and 32.
  for (int distance = 1; distance <= range && distance < kBeyondAnyWindow; distance *= 2) addDiamond(distance);
  while (getSize() % SearchPattern::kGroup != 0) add({kBeyondAnyWindow, 0}, {});  // never measured
}

void ZonalPattern::add(SearchPoint offset, ZonalMove move) {
  m_cX.push_back(offset.x);
  m_cY.push_back(offset.y);
  m_cMoves.push_back(move);
}

void ZonalPattern::addDiamond(int distance) {
  if (distance > 1 && distance <= kLargestEightPointDiamond) {
    for (const SearchPoint direction :
         {kUp, kUp + kLeft, kUp + kRight, kLeft, kRight, kDown + kLeft, kDown + kRight, kDown}) {
      // A diagonal point moves half as far along both axes and records that half: at distance 8 it
      // is (4, 4) with distance 4.
      const int steps = direction.x && direction.y ? distance / 2 : distance;
      add(direction * steps, {steps, direction});
    }
    return;
  }
  for (const SearchPoint direction : {kUp, kLeft, kRight, kDown}) add(direction * distance, {distance, direction});
  // Distance 16 puts points at 4, 8 and 12 across, 12 in all besides the tips. Distance 1 must
  // stay out, as its step of 0 would never end the loop.
  for (int across = distance / 4; distance > 1 && across < distance; across += distance / 4) {
    const int along = distance - across;
    for (const SearchPoint offset :
         {SearchPoint{-across, -along}, {across, -along}, {-across, along}, {across, along}}) {
      add(offset, {distance});
    }
  }
}

}  // namespace quarvel
