/*
 * Checks that field views and the frame share samples, that picture arithmetic clips by plane, how
 * a residual is dumped to a file, and how field reference lists grow out of frame lists. Expected
 * values are worked out by hand from a few samples set in otherwise untouched pictures.
 */
#include "common/picture/picture.h"

#include <gtest/gtest.h>

#include "common/picture/picture_dump.h"
#include "common/picture/picture_list.h"
#include "tests/support/temporary_file.h"

namespace quarvel {
namespace {

using enum PicStructure;

TEST(Picture, FieldsShareTheFramesSamplesAndGiveItsPoc) {
  Picture frame({32, 32});
  frame.getMb({BottomField, 0, 1})[kCr].at(2, 3) = 42;
  EXPECT_EQ(frame[kCr].at(10, 7), 42);
  frame.setFieldPoc(BottomField, 7);
  EXPECT_EQ(frame.getPoc(), 7);
  frame.setFieldPoc(TopField, 8);
  // With both fields set, the frame reports the smaller of the two.
  EXPECT_EQ(frame.getPoc(), 7);
  EXPECT_EQ(frame.getView(TopField).getPoc(), 8);
}

TEST(Picture, ArithmeticClipsEachPlaneToItsDepth) {
  Picture a({16, 16, 10, 8}), b({16, 16, 10, 8});
  for (const int plane : {kLuma, kCb}) {
    a[plane].at(0, 0) = b[plane].at(0, 0) = 200;
    a[plane].at(1, 0) = -9;
  }
  // The destination is also an operand. Luma may reach 1023 and keeps 400, while 8-bit chroma
  // stops at 255.
  a.setSumClipped(a, b);
  EXPECT_EQ(a[kLuma].at(0, 0), 400);
  EXPECT_EQ(a[kCb].at(0, 0), 255);
  EXPECT_EQ(a[kCb].at(1, 0), 0);
  // The factor belongs to the argument: 0.75 * 400 + 0.25 * 200 = 350.
  a.blend(b, 0.25);
  EXPECT_EQ(a[kLuma].at(0, 0), 350);
}

TEST(Picture, AResidualDumpCentresOnlyInterMacroblocks) {
  Picture residual({32, 16});
  for (const int x : {0, 16}) std::ranges::copy(std::array{-128, 0, 129}, &residual[kLuma].at(x, 0));
  const TemporaryFile dump;
  RawFile file;
  ASSERT_EQ(file.open(dump.getName(), RawFile::Mode::Create), ResultCode::Ok);
  // The callback returns true for column 1, which is then only clipped; column 0 gets 127 added
  // first, so -128, 0, 129 become 0, 127, 255.
  ASSERT_EQ(writeResidualFile(file, residual, [](int, int column) { return column == 1; }), ResultCode::Ok);
  ASSERT_EQ(file.close(), ResultCode::Ok);
  const ByteBuffer bytes = dump.getContent();
  EXPECT_EQ(ByteBuffer(&bytes[0], &bytes[3]), (ByteBuffer{0, 127, 255}));
  EXPECT_EQ(ByteBuffer(&bytes[16], &bytes[19]), (ByteBuffer{0, 0, 129}));
}

TEST(ReferenceLists, FieldListsAlternateFromTheOwnParityAndStopWhenFull) {
  const Picture frame({16, 32});
  ReferenceLists lists;
  // Forty frames offer eighty fields, more than a list holds, and the surplus must be dropped
  // without harm.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(lists.get(Frame, 0).append(&frame), ResultCode::Ok);
  lists.makeFieldPictureLists();
  const PictureList& bottom = lists.get(BottomField, 0);
  EXPECT_EQ(bottom.getSize(), PictureList::kCapacity);
  EXPECT_EQ(bottom.get(1), &frame.getView(BottomField));
  EXPECT_EQ(bottom.get(2), &frame.getView(TopField));
  // Entries count from 1, so index 0 gives null.
  EXPECT_EQ(bottom.get(0), nullptr);
}

}  // namespace
}  // namespace quarvel
