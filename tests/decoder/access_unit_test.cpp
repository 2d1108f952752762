/*
 * Adds one slice to an empty access unit and checks whether a request for base prediction is
 * accepted, depending on unit type, reference status and concealment.
 */
#include "decoder/access_unit/access_unit.h"

#include <gtest/gtest.h>

#include <utility>

namespace quarvel {
namespace {

TEST(AccessUnit, OnlyReferencePicturesStoreBaseRepresentations) {
  struct Case {
    NalUnitType type;
    int nalRefIdc;
    ConcealmentMode concealment;
    ResultCode expected;
  };
  const Case cases[] = {
      {NalUnitType::ScalableSlice, 0, ConcealmentMode::Off, ResultCode::Failure},
      {NalUnitType::ScalableSlice, 1, ConcealmentMode::Off, ResultCode::Ok},
      {NalUnitType::ScalableSlice, 0, ConcealmentMode::FrameCopy, ResultCode::Ok},  // a stand-in for a lost picture
      {NalUnitType::Slice, 0, ConcealmentMode::Off, ResultCode::Ok},                // the flag of a prefix unit
  };
  for (const Case& test : cases) {
    // Slice and unit are new for each row: addSlice takes the slice over by move, and an earlier
    // slice in the unit could influence the result.
    CodedSlice slice{.concealment = test.concealment};
    slice.header.nal_unit_type = test.type;
    slice.header.nal_ref_idc = test.nalRefIdc;
    slice.header.dependency_id = slice.header.isScalableSlice() ? 1 : 0;
    // Every row sets this flag, so the differing results come from the other three inputs alone.
    slice.header.use_base_prediction_flag = true;
    AccessUnit unit;
    EXPECT_EQ(unit.addSlice(std::move(slice)), test.expected)
        << "type " << static_cast<int>(test.type) << ", nal_ref_idc " << test.nalRefIdc;
  }
}

}  // namespace
}  // namespace quarvel
