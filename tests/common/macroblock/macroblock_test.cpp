/*
 * Tests how a macroblock finds its neighbours, predicts vectors and codes its type, and how a
 * record is turned into a byte image and back. Most tests build a SmallPicture, change a few
 * records, and query a MacroblockNeighbourhood obtained from its slice by address. Addresses
 * follow the slice's numbering while record indices run row by row over the picture, so the two
 * differ in MBAFF pictures. The image test needs no picture and works on records that own their
 * storage.
 */
#include <gtest/gtest.h>

#include "common/macroblock/macroblock_image.h"
#include "common/macroblock/macroblock_neighbourhood.h"

namespace quarvel {
namespace {

// Two macroblock columns and four rows, all in one slice.
struct SmallPicture {
  explicit SmallPicture(SliceType type, bool mbaff = false, const SliceGroupParameters& groups = {})
      : records({32, 64}) {
    auto sps = std::make_shared<SeqParameterSet>();
    sps->pic_width_in_mbs = 2;
    sps->frame_height_in_mbs = 4;
    sps->frame_mbs_only_flag = !mbaff;
    sps->mb_adaptive_frame_field_flag = mbaff;
    header = SliceHeader(sps, std::make_shared<PicParameterSet>(PicParameterSet{.sliceGroups = groups}));
    header.slice_type = type;
    // The map needs the parameter sets already in the header, and it has to exist before the slice
    // is set up from that header.
    EXPECT_EQ(header.initSliceGroupMap(), ResultCode::Ok);
    slice = records.initSlice(header);
    // Starting all eight addresses makes them part of the slice, and unused references leave each
    // test to set just the motion it needs.
    for (int address = 0; address < 8; ++address) slice->startMb(address, 26).getCurrent().resetMotion(kRefUnused);
  }

  SliceHeader header;
  MacroblockDataArray records;
  std::optional<SliceAccess> slice;
};

TEST(MacroblockNeighbourhood, FindsTheLeftNeighbourBetweenFrameAndFieldPairs) {
  // The expected record is an index in rows of two: 0 is the top macroblock of the left pair and 2
  // the bottom one. Blocks are numbered row by row, so 3, 7 and 11 end the first three rows.
  struct Case {
    bool field, leftField;
    int address, block;
    int record, leftBlock;
  };
  for (const Case& c : {Case{true, false, 2, 8, 2, 3}, Case{true, false, 3, 4, 0, 11}, Case{false, true, 3, 0, 0, 11},
                        Case{false, true, 2, 12, 0, 7}, Case{true, true, 3, 4, 2, 7}}) {
    SmallPicture picture(SliceType::P, true);
    // The left pair needs its mode before the lookup, since that mode decides which record and row
    // are found.
    picture.slice->getNeighbourhood(0).setFieldMode(c.leftField);
    MacroblockNeighbourhood nb = picture.slice->getNeighbourhood(c.address);
    nb.setFieldMode(c.field);
    EXPECT_EQ(picture.records.getIndex(*nb.getLeft4x4(c.block).record), c.record);
    EXPECT_EQ(nb.getLeft4x4(c.block).block, c.leftBlock);
  }
}

TEST(MacroblockNeighbourhood, PredictsVectors) {
  SmallPicture picture(SliceType::P);
  const MvRef aboveLeft{{1, 9}, 1}, above{{5, 3}, 1}, left{{9, 1}, 2};
  picture.records.getRecord(0).m_acMotion[0].setAll(aboveLeft);
  picture.records.getRecord(1).m_acMotion[0].setAll(above);
  picture.records.getRecord(2).m_acMotion[0].setAll(left);
  const MacroblockNeighbourhood nb = picture.slice->getNeighbourhood(3);
  // Macroblock 3 has nothing above right, so above left steps in. Two neighbours use reference 1,
  // which calls for the median: 5 of 9, 5, 1 and 3 of 1, 3, 9.
  EXPECT_EQ(nb.predictMv(1, 0, kWholeMb), MotionVector(5, 3));
  // Just one neighbour uses reference 2, so its vector is taken without a median.
  EXPECT_EQ(nb.predictMv(2, 0, kWholeMb), left.mv);
  // For the right half, the substitute for above right is the sample above and left of column 8,
  // which lies in the macroblock above.
  EXPECT_EQ(nb.predictMv(1, 0, kPartitions8x16[1]), above.mv);
  // In the top row only the left neighbour exists, and its vector is used although its reference
  // is 1 and not 2.
  EXPECT_EQ(picture.slice->getNeighbourhood(1).predictMv(2, 0, kWholeMb), aboveLeft.mv);
  EXPECT_TRUE(picture.slice->getNeighbourhood(1).getSkipMv().isZero());
}

// Slices come group by group, each in address order, and an MBAFF pair has two addresses.
TEST(MacroblockNeighbourhood, FindsThePreviousMacroblockInDecodingOrder) {
  const SliceGroupParameters dispersed = {.num_slice_groups_minus1 = 1,
                                          .slice_group_map_type = SliceGroupMapType::Dispersed};
  struct Case {
    bool mbaff;
    SliceGroupParameters groups;
    std::array<int, 8> previous;  // address by address; -1 for none
  };
  // With dispersed groups and no MBAFF, group 0 holds addresses 0, 3, 4, 7 and group 1 holds 1, 2,
  // 5, 6, so address 1 follows 7. With MBAFF whole pairs are dispersed: 0, 1, 6, 7 come first,
  // then 2 to 5, so address 2 follows 7 and 6 follows 1.
  const Case cases[] = {{false, {}, {-1, 0, 1, 2, 3, 4, 5, 6}},
                        {false, dispersed, {-1, 7, 1, 0, 3, 2, 5, 4}},
                        {true, {}, {-1, 0, 1, 2, 3, 4, 5, 6}},
                        {true, dispersed, {-1, 0, 7, 2, 3, 4, 1, 6}}};
  for (const Case& c : cases) {
    const SmallPicture picture(SliceType::P, c.mbaff, c.groups);
    for (int address = 0; address < 8; ++address) {
      const MacroblockRecord* previous = picture.slice->getNeighbourhood(address).getPreviousMb();
      const int expected = c.previous[address];
      const MacroblockRecord* wanted = expected < 0 ? nullptr : &picture.slice->getRecord(expected);
      EXPECT_EQ(previous, wanted) << "MBAFF " << c.mbaff << ", groups " << c.groups.getNumSliceGroups() << ", address "
                                  << address;
    }
  }
}

TEST(MacroblockNeighbourhood, EveryTypeValueComesBack) {
  for (const auto& [type, count] : {std::pair{SliceType::I, 26u}, {SliceType::P, 31u}, {SliceType::B, 49u}}) {
    SmallPicture picture(type);
    const MacroblockNeighbourhood nb = picture.slice->getNeighbourhood(0);
    for (unsigned value = 0; value < count; ++value) {
      ASSERT_EQ(nb.setMbTypeValue(value), ResultCode::Ok);
      // Types read back one higher in P and B slices, which leaves 0 free there.
      EXPECT_EQ(nb.getMbTypeValue(), static_cast<int>(value) + (type != SliceType::I));
    }
    EXPECT_EQ(nb.setMbTypeValue(count), ResultCode::Failure);
    // B slices have thirteen sub-macroblock types, 0 to 12, so 13 is out of range in each slice
    // type.
    EXPECT_EQ(nb.setSubMbTypeValue(0, 13), ResultCode::Failure);
  }
}

TEST(MacroblockImage, HasItsLayoutAndRefusesDamage) {
  MacroblockRecordStore record, readBack;
  record.m_iSliceIndex = 1;
  record.m_eMode = MbMode::Inter16x8;
  record.m_iQp = 31;
  record.m_acMotion[1].setAll(MvRef{{-2, 7}, 2});
  record.getDequantized()[383] = -5;
  const MacroblockImage image = writeMacroblockImage(record);
  // Slice index 1 is stored as 2. Negative values show their low byte: 251 for the coefficient -5
  // and 254 for the vector component -2.
  for (const auto& [offset, value] : {std::pair{8, 2}, {28, 8}, {60, 31}, {3144, 251}, {3306, 254}, {3370, 2}}) {
    EXPECT_EQ(image[offset], value) << "offset " << offset;
  }
  ASSERT_EQ(readMacroblockImage(image, {2, 2}, readBack), ResultCode::Ok);
  // Comparing a second image covers the whole layout without naming each field.
  EXPECT_EQ(writeMacroblockImage(readBack), image);

  // Each pair spoils one byte of a fresh copy. With {2, 2} passed in, the reference 2 at offset
  // 3370 was accepted above, while 3 and 0 are refused.
  for (const auto& [offset, value] : {std::pair{0, 0}, {8, 33}, {9, 1}, {28, 3}, {44, 9}, {3370, 3}, {3370, 0}}) {
    MacroblockImage damaged = image;
    damaged[offset] = static_cast<uint8_t>(value);
    EXPECT_EQ(readMacroblockImage(damaged, {2, 2}, readBack), ResultCode::InvalidValue) << "offset " << offset;
  }
}

}  // namespace
}  // namespace quarvel
