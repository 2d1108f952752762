/*
 * Builds the picture order of a hierarchical stream, removes some pictures and checks that the
 * detector puts exactly the expected ones back. The same list serves as input and as expected
 * result, so it holds full picture order counts and frame numbers, while the headers carry them
 * wrapped.
 */
#include "decoder/access_unit/loss_detector.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

struct Sent {
  int layer;
  int poc;
  int frameNum;
  bool operator==(const Sent&) const = default;
};

// The log2 group size of each layer.
using Structure = std::vector<int>;

// The pictures of a stream in the encoder's order.
std::vector<Sent> listPictures(const Structure& layers, int frames) {
  const int groupSize = 1 << layers.back();
  std::vector<Sent> pictures;
  std::vector<int> frameNums(layers.size());
  const auto add = [&](int poc, int level) {
    for (int layer = 0; layer < std::ssize(layers) && poc < frames; ++layer) {
      // A layer with a smaller group has no pictures at the finer levels.
      if (level > layers[layer]) continue;
      pictures.push_back({layer, poc, frameNums[layer]});
      // Pictures of a layer's finest level don't advance the number, unless that level is 0. With
      // layers {1}, POC 0, 2, 1 get the numbers 0, 1, 2, and POC 3 gets 2 again if POC 4 is past
      // the end.
      frameNums[layer] += level == 0 || level < layers[layer];
    }
  };
  add(0, 0);
  for (int start = 0; start < frames; start += groupSize) {
    // A group of 8 gives the positions 8, 4, 2, 6, 1, 3, 5, 7.
    for (int level = 0, step = groupSize; step > 0; ++level, step /= 2) {
      for (int position = step; position <= groupSize; position += 2 * step) add(start + position, level);
    }
  }
  return pictures;
}

// The pictures that arrive, with the lost ones that the detector puts between them.
std::vector<Sent> complete(const Structure& layers, const std::vector<Sent>& arriving) {
  ScalableSEI sei;
  for (int layer = 0; layer < std::ssize(layers); ++layer) {
    sei.layers.push_back({.temporal_level = layers[layer], .dependency_level = layer});
  }
  LossDetector detector;
  detector.setStructure(sei);

  ParameterSetStore store;
  SliceHeader header(store.storeSps({.log2_max_frame_num = 6, .log2_max_pic_order_cnt_lsb = 7}), store.storePps({}));
  std::vector<Sent> pictures;
  const auto addLost = [&](const std::vector<LostPicture>& lost) {
    for (const LostPicture& picture : lost) pictures.push_back({picture.layer, picture.poc, picture.frameNum});
  };
  for (const Sent& picture : arriving) {
    header.nal_unit_type = picture.poc == 0 ? NalUnitType::ScalableIdrSlice : NalUnitType::ScalableSlice;
    header.dependency_id = picture.layer;
    header.frame_num = picture.frameNum % header.getSps().getMaxFrameNum();
    // Wraps at 128, so POC 300 is sent as 44 and the detector has to restore the full value.
    header.pic_order_cnt_lsb = picture.poc % header.getSps().getMaxPocLsb();
    // Losses go in before the arriving picture, which keeps the list in coding order.
    addLost(detector.detectLostPictures(header));
    pictures.push_back(picture);
  }
  addLost(detector.detectLostPicturesAtEnd());
  return pictures;
}

const Structure kStructures[] = {{0}, {1}, {3}, {4}, {3, 3}, {2, 3}, {0, 2}};

TEST(LossDetector, MissesNothingInAWholeStreamOfAnyLength) {
  for (const Structure& layers : kStructures) {
    for (int frames : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 22, 113, 300}) {
      const std::vector<Sent> pictures = listPictures(layers, frames);
      EXPECT_TRUE(complete(layers, pictures) == pictures) << testing::PrintToString(layers) << ", " << frames;
    }
  }
}

TEST(LossDetector, NamesEveryRunOfLostPictures) {
  for (const Structure& layers : kStructures) {
    const std::vector<Sent> pictures = listPictures(layers, 161);
    for (size_t count : {1, 2, 19}) {
      // Starts after POC 0 of each layer and leaves at least one picture behind the gap to reveal
      // it. 161 frames end on a full group in each structure.
      for (size_t first = layers.size(); first + count < pictures.size(); first += 3) {
        std::vector<Sent> arriving = pictures;
        arriving.erase(arriving.begin() + first, arriving.begin() + first + count);
        ASSERT_TRUE(complete(layers, arriving) == pictures)
            << testing::PrintToString(layers) << ", " << count << " from " << first;
      }
    }
  }
}

TEST(LossDetector, NamesOnePictureAtTheEndUnlessTheGroupMayBeShort) {
  const std::vector<Sent> pictures = listPictures({3}, 17);
  const auto allBut = [&](int count) { return std::vector(pictures.begin(), pictures.end() - count); };
  // The stream ends with POC 9, 11, 13, 15. Without 15 nothing is named; without the last three
  // only 11 is.
  EXPECT_TRUE(complete({3}, allBut(1)) == allBut(1));
  EXPECT_TRUE(complete({3}, allBut(3)) == allBut(2));
}

TEST(LossDetector, GivesUpOnAnotherStructure) {
  const std::vector<Sent> pictures = listPictures({3}, 33);
  // The stream has one layer with groups of 8, so each claim is false and no loss may be reported.
  for (const Structure& claimed : {Structure{2}, {3, 3}, {3, 3, 3}, {4, 3}}) {
    EXPECT_TRUE(complete(claimed, pictures) == pictures) << testing::PrintToString(claimed);
  }
}

}  // namespace
}  // namespace quarvel
