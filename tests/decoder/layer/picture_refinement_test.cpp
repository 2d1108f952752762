#include "decoder/layer/picture_refinement.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarvel {
namespace {

void fillMb(Picture& picture, Sample value) {
  const Planes planes = picture.getMb({});
  for (int plane = kLuma; plane <= kCr; ++plane) {
    const int size = plane == kLuma ? kMbSize : kMbSize / 2;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) planes[plane].at(x, y) = value;
  }
}

// The samples of each plane that differ from the first luma sample, and that one.
struct Samples {
  Sample first = 0;
  int others = 0;

  bool operator==(const Samples&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Samples& samples) {
  return stream << samples.first << " with " << samples.others << " other values";
}

Samples samplesOf(const Picture& picture) {
  const ConstPlanes planes = picture.getMb({});
  Samples samples = {planes[kLuma].at(0, 0)};
  for (int plane = kLuma; plane <= kCr; ++plane) {
    const int size = plane == kLuma ? kMbSize : kMbSize / 2;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) samples.others += planes[plane].at(x, y) != samples.first;
  }
  return samples;
}

// A key P picture of one P_L0_16x16 macroblock without coefficients and with zero motion, predicted from a base
// representation of flat 100 whose refined frame is flat 110. Its refinement slice ends inside the header of its only
// macroblock, and still brings the weights of the adaptive reference: each sample of a block without base coefficients
// takes sign(d) ((|d| w + 16) >> 5) of the difference d = 10, for the zero-block weight w in 32nds.
TEST(PictureRefinement, AKeyPictureWhoseSliceEndsInItsFirstHeaderTakesTheAdaptiveReference) {
  struct Case {
    int blockWeight;
    int coefficientWeight;
    Sample expected;
  };
  const Case cases[] = {{16, 24, 105}, {24, 16, 108}, {32, 0, 110}, {0, 24, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "weights " << c.blockWeight << " and " << c.coefficientWeight);
    auto sps = std::make_shared<SeqParameterSet>();
    sps->pic_width_in_mbs = sps->frame_height_in_mbs = 1;
    const VideoFormat format = sps->getVideoFormat();
    SliceHeader header(sps, std::make_shared<PicParameterSet>());
    header.nal_unit_type = NalUnitType::ScalableSlice;
    header.slice_type = SliceType::P;
    header.use_base_prediction_flag = true;
    header.num_ref_idx_active = {1, 1};

    // The reference: an IDR picture of the store.
    SliceHeader idr = header;
    idr.nal_unit_type = NalUnitType::ScalableIdrSlice;
    idr.slice_type = SliceType::I;
    DecodedPictureStore store(format);
    ASSERT_EQ(store.initPicture(idr), ResultCode::Ok);
    fillMb(*store.getCurrent().frame, 110);
    Picture& baseRepresentation = store.getBaseRepresentation(idr);
    fillMb(baseRepresentation, 100);
    ReferenceLists lists;
    ASSERT_EQ(lists.get(PicStructure::Frame, 0).append(&baseRepresentation), ResultCode::Ok);

    LayerPicture picture = {.header = header, .records = std::make_shared<MacroblockDataArray>(format)};
    MacroblockRecord& record = picture.records->initSlice(header, &lists).startMb(0, 26).getCurrent();
    record.m_eMode = MbMode::Inter16x16;
    record.m_uiDirections = kList0 * kAllQuadrants;
    record.m_acMotion[0].reset(kFirstRef);
    record.m_acMotion[1].reset(kRefUnused);
    for (auto* samples : {&picture.texture, &picture.residual, &picture.prediction})
      *samples = std::make_unique<Picture>(format);
    fillMb(*picture.prediction, 100);
    fillMb(*picture.texture, 100);

    CodedPicture coded = {.slices = {{.header = header}}};
    CodedSlice& refinement = coded.refinements.emplace_back(CodedSlice{.header = header, .payload = {0x80}});
    refinement.header.quality_level = 1;
    refinement.header.num_mbs_in_slice = 1;
    refinement.header.setSliceQp(20);
    refinement.header.max_diff_ref_scale_for_zero_base_block = c.blockWeight;
    refinement.header.max_diff_ref_scale_for_zero_base_coeff = c.coefficientWeight;

    ASSERT_EQ(refinePicture(picture, coded, {}, lists, store), ResultCode::Ok);
    EXPECT_EQ(samplesOf(*picture.texture), (Samples{c.expected, 0}));
  }
}

}  // namespace
}  // namespace quarvel
