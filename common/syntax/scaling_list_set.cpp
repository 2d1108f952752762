/*
 * Codes the scaling lists of a parameter set as differences along the frame scan, and hands out
 * the resulting matrices. Values are stored in raster order and visited in scan order, by the same
 * templates for writing and reading. Two short forms are handled: a constant tail is cut off, and
 * a list that ends at once stands for the default matrix, which getList() then picks.
 */
#include "common/syntax/scaling_list_set.h"

#include "common/base/scans.h"
#include "common/base/video_format.h"

namespace quarvel {
namespace {

// Place i of the scan lies at raster position scan[i]. The tables below are typed in scan order
// and rearranged at compile time.
template <size_t N>
constexpr std::array<uint8_t, N> toRaster(const std::array<uint8_t, N>& scan, const std::array<uint8_t, N>& scanned) {
  std::array<uint8_t, N> raster{};
  for (size_t i = 0; i < N; ++i) raster[scan[i]] = scanned[i];
  return raster;
}

constexpr auto kDefault4x4Intra =
    toRaster(kFrameScan4x4, {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42});
constexpr auto kDefault4x4Inter =
    toRaster(kFrameScan4x4, {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34});
constexpr auto kDefault8x8Intra =
    toRaster(kFrameScan8x8, {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
                             25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
                             31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42});
constexpr auto kDefault8x8Inter =
    toRaster(kFrameScan8x8, {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
                             22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
                             27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35});

// Acts as the value before the first, so a first value of 6 is sent as -2 and an immediate end as
// -8.
constexpr int kFirstPrediction = 8;

// The difference, modulo 256, from one value to the next. A next value of 0 ends the list.
template <class Syntax>
ResultCode walkDelta(Syntax& s, int last, int& next) {
  // The cast folds the difference into a signed byte: 200 to 0 is sent as 56, and 200 + 56 wraps
  // to 0 again.
  int delta = static_cast<int8_t>(next - last);
  TRY(s.se(delta, {-128, 127}, "SCALING: delta_scale"));
  next = static_cast<uint8_t>(last + delta);
  return ResultCode::Ok;
}

// The number of values up to and including the first of the final run.
size_t countSentValues(const ScalingList& list, std::span<const uint8_t> scan) {
  if (list.useDefault) return 0;
  // Sixteen values 6, 13, 20, ..., 20 give 3. The count stops at 1, because 0 stands for the
  // default list.
  size_t count = scan.size();
  while (count > 1 && list.values[scan[count - 2]] == list.values[scan.back()]) --count;
  return count;
}

template <class Syntax, class List>
ResultCode walkList(Syntax& s, List& list, std::span<const uint8_t> scan) {
  TRY(s.flag(list.scaling_list_present_flag, "SCALING: scaling_list_present_flag"));
  if (!list.scaling_list_present_flag) return ResultCode::Ok;

  const size_t sentValues = countSentValues(list, scan);
  int last = kFirstPrediction;
  size_t i = 0;
  for (; i < scan.size(); ++i) {
    int next = i < sentValues ? list.values[scan[i]] : 0;
    TRY(walkDelta(s, last, next));
    // As 0 ends the list, it cannot be carried as a value. No end is sent if the last two values
    // differ, since all places are then used.
    if (next == 0) break;
    s.derive(list.values[scan[i]], static_cast<uint8_t>(next));
    last = next;
  }
  s.derive(list.useDefault, i == 0);
  // Repeats the last value over the rest. For a default list nothing is filled in.
  for (; i > 0 && i < scan.size(); ++i) s.derive(list.values[scan[i]], static_cast<uint8_t>(last));
  return ResultCode::Ok;
}

template <class Syntax, class Set>
ResultCode walkLists(Syntax& s, Set& set, bool with8x8) {
  for (int i = 0; i < kScalingLists4x4; ++i) TRY(walkList(s, set.lists[i], kFrameScan4x4));
  // Without with8x8, lists 6 and 7 are left untouched.
  for (int i = kScalingLists4x4; with8x8 && i < kScalingLists; ++i) TRY(walkList(s, set.lists[i], kFrameScan8x8));
  return ResultCode::Ok;
}

}  // namespace

const uint8_t* ScalingListSet::getList(int index) const {
  const ScalingList& list = lists[index];
  if (!list.scaling_list_present_flag) return nullptr;
  // A pointer to the list's own values lives no longer than this set.
  return list.useDefault ? getDefaultList(index) : list.values.data();
}

const uint8_t* ScalingListSet::getDefaultList(int index) {
  if (index < kScalingLists4x4) return (index < kPlanes ? kDefault4x4Intra : kDefault4x4Inter).data();
  return (index == kScalingLists4x4 ? kDefault8x8Intra : kDefault8x8Inter).data();
}

ResultCode ScalingListSet::write(HeaderSyntaxWriter& writer, bool with8x8) const {
  return walkLists(writer, *this, with8x8);
}

ResultCode ScalingListSet::read(HeaderSyntaxReader& reader, bool with8x8) { return walkLists(reader, *this, with8x8); }

}  // namespace quarvel
