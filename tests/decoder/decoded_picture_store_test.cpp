/*
 * Decodes sequences of bare slice headers, without sample data, and checks reference lists,
 * marking, output order and refusals of the picture stores. decode follows the order that a store
 * expects for one picture: initPicture, then the lists, then storePicture. The fixture is also the
 * output sink, so frames that a store releases arrive in m_cOutput as order counts. Most state
 * lives in the one store of a test and carries over from one decode call to the next; an IDR
 * picture makes a new start.
 */
#include "decoder/store/decoded_picture_store.h"

#include <gtest/gtest.h>

#include "decoder/store/layer_picture_buffer.h"

namespace quarvel {
namespace {

using Pocs = std::vector<int>;
using enum PicStructure;

// Templated so that both stores run the same decoding steps; the store has to offer the methods
// that decode calls.
template <class Store>
class StoreFixture : public testing::Test, public PictureSink {
 protected:
  StoreFixture() {
    // Level 1 allows 396 macroblocks of picture storage, and 396 / (9 * 10) is 4 when rounded
    // down.
    m_cSps.level_idc = 10;  // four frames of this size
    m_cSps.pic_width_in_mbs = 9;
    m_cSps.frame_height_in_mbs = 10;
    m_cSps.frame_mbs_only_flag = false;
    m_cSps.num_ref_frames = 4;
    m_cStore.startOutput(*this);
  }

  ResultCode putPicture(const OutputPicture& picture) override {
    m_cOutput.push_back(picture.poc);
    return ResultCode::Ok;
  }

  SliceHeader slice(SliceType type, int frameNum, int poc, PicStructure structure = Frame) const {
    SliceHeader header(std::make_shared<SeqParameterSet>(m_cSps), std::make_shared<PicParameterSet>());
    header.nal_unit_type = type == SliceType::I ? NalUnitType::IdrSlice : NalUnitType::Slice;
    header.nal_ref_idc = type != SliceType::B;
    header.slice_type = type;
    header.frame_num = frameNum;
    // Eight active entries are more than any list here can fill, so the tests see the whole
    // initial list unless they lower the count.
    header.num_ref_idx_active = {8, 8};
    header.setPicStructure(structure);
    header.setPoc(structure, poc);
    return header;
  }
  SliceHeader idr() const { return slice(SliceType::I, 0, 0); }
  SliceHeader p(int frameNum, int poc, PicStructure structure = Frame) const {
    return slice(SliceType::P, frameNum, poc, structure);
  }
  SliceHeader b(int frameNum, int poc) const { return slice(SliceType::B, frameNum, poc); }

  // Leaves the picture's lists in m_cLists.
  ResultCode decode(const SliceHeader& header) {
    m_eStructure = header.getPicStructure();
    TRY(m_cStore.initPicture(header));
    TRY(m_cStore.initSliceLists(header, m_cLists));
    // The picture is fetched only for its effect on the store: the entry then has a base
    // representation when it is stored.
    if (header.use_base_prediction_flag) m_cStore.getBaseRepresentation(header);
    return m_cStore.storePicture(header);
  }
  void decodeAll(std::initializer_list<SliceHeader> headers) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    for (const SliceHeader& header : headers) ASSERT_EQ(decode(header), ResultCode::Ok) << "POC " << header.getPoc();
  }

  Pocs list(int index) const {
    Pocs pocs;
    for (const Picture* picture : m_cLists.get(m_eStructure, index).getEntries()) pocs.push_back(picture->getPoc());
    return pocs;
  }

  SeqParameterSet m_cSps;
  Store m_cStore{VideoFormat{144, 160}};
  ReferenceLists m_cLists;
  PicStructure m_eStructure = Frame;
  Pocs m_cOutput;
};

using DecodedPictureStoreTest = StoreFixture<DecodedPictureStore>;
using LayerPictureBufferTest = StoreFixture<LayerPictureBuffer>;

TEST_F(DecodedPictureStoreTest, InitialListsFollowFrameNumAndOrderCount) {
  // List 0 of the B picture at 4 takes past pictures first, then future ones by rising distance;
  // list 1 does the reverse.
  decodeAll({idr(), p(1, 16), p(2, 8), b(3, 4)});
  EXPECT_EQ(list(0), (Pocs{0, 8, 16}));
  EXPECT_EQ(list(1), (Pocs{8, 16, 0}));
  // Nothing lies after 18, so both lists would be 16, 8, 0. Equal lists with more than one entry
  // get the first two entries of list 1 swapped.
  decodeAll({b(3, 18)});
  EXPECT_EQ(list(0), (Pocs{16, 8, 0}));
  EXPECT_EQ(list(1), (Pocs{8, 16, 0}));
  // P lists go by falling frame_num, not by order count. The window of four references has dropped
  // the IDR picture by now.
  decodeAll({p(3, 20), p(4, 22), p(5, 24)});
  EXPECT_EQ(list(0), (Pocs{22, 20, 8, 16}));
}

TEST_F(DecodedPictureStoreTest, FieldsAlternateAndAreMarkedOneByOne) {
  SliceHeader unmarking = p(2, 8, TopField);
  // The field of frame 2 has picture number 2 * 2 + 1 = 5, and 5 - (2 + 1) = 2 is the opposite
  // parity field of frame 1.
  unmarking.marking.add(MarkingOperation::UnmarkShortTerm, 2);  // the bottom field of frame 1
  decodeAll({slice(SliceType::I, 0, 0, TopField), p(0, 1, BottomField), p(1, 4, TopField), p(1, 5, BottomField)});
  EXPECT_EQ(list(0), (Pocs{1, 4, 0}));
  decodeAll({unmarking, p(2, 9, BottomField)});
  // Fields of the current parity and of the other take turns, bottom first here: 1, then 8. Once
  // frame 0 has no more bottom fields to offer, the remaining top fields follow.
  EXPECT_EQ(list(0), (Pocs{1, 8, 4, 0}));
  decodeAll({p(3, 12)});
  // A frame can refer only to frames that have both fields marked, so frame 1 is passed over. It
  // is still output.
  EXPECT_EQ(list(0), (Pocs{8, 0}));
  ASSERT_EQ(m_cStore.flush(), ResultCode::Ok);
  EXPECT_EQ(m_cOutput, (Pocs{0, 4, 8, 12}));
}

TEST_F(DecodedPictureStoreTest, ReorderingWrapsAndRefusesWhatIsMissing) {
  decodeAll({idr()});
  // frame_num runs up to 15 and wraps, which puts the last reference, at order count 32, at
  // frame_num 0.
  for (int count = 1; count <= 16; ++count) decodeAll({p(count % 16, 2 * count)});
  SliceHeader header = b(1, 33);
  // Seen from frame_num 1, the references count as 0, -1, -2 and -3. The first command gives 1 - 3
  // = -2, order count 28, and the second -2 + 2 = 0, order count 32.
  header.reordering[0].add(ReorderingOperation::Subtract, 2);
  header.reordering[0].add(ReorderingOperation::Add, 1);
  decodeAll({header});
  EXPECT_EQ(list(0), (Pocs{28, 32, 30, 26}));
  // 0 + 5 = 5 is above the current number, so it wraps to 5 - 16 = -11, and no such picture is
  // stored.
  header.reordering[0].add(ReorderingOperation::Add, 4);
  EXPECT_EQ(decode(header), ResultCode::Unavailable);
}

TEST_F(DecodedPictureStoreTest, GapFramesPushOutReferencesButAreNeitherListedNorOutput) {
  m_cSps.gaps_in_frame_num_value_allowed_flag = true;
  SliceHeader named = p(5, 10);
  // Frames 2, 3 and 4 fill the gap and push out the IDR picture. The command reaches past them to
  // 5 - 4 = 1, the frame at order count 2.
  named.reordering[0].add(ReorderingOperation::Subtract, 3);
  named.num_ref_idx_active = {1, 1};
  decodeAll({idr(), p(1, 2), named});
  EXPECT_EQ(list(0), (Pocs{2}));
  ASSERT_EQ(m_cStore.flush(), ResultCode::Ok);
  EXPECT_EQ(m_cOutput, (Pocs{0, 2, 10}));
}

// A list whose active entries may hold a frame that only fills a gap: its reference never came.
TEST_F(DecodedPictureStoreTest, ListsThatMayTakeAGapFrameAreRefused) {
  m_cSps.gaps_in_frame_num_value_allowed_flag = true;
  struct Case {
    SliceHeader header;
    int active;
    std::vector<ReorderingCommand> commands;
    ResultCode result;
  };
  // The gap frame has frame_num 2, between the frames of order counts 4 and 8.
  const Case cases[] = {
      {p(3, 8), 1, {}, ResultCode::Unavailable},
      {p(3, 8), 2, {{ReorderingOperation::Subtract, 1}}, ResultCode::Unavailable},
      {p(3, 8), 1, {{ReorderingOperation::Subtract, 1}}, ResultCode::Ok},
      {p(3, 8), 2, {{ReorderingOperation::Subtract, 1}, {ReorderingOperation::Subtract, 0}}, ResultCode::Ok},
      {b(3, 6), 1, {}, ResultCode::Unavailable},
      {b(3, 6), 1, {{ReorderingOperation::Subtract, 1}}, ResultCode::Ok},
  };
  for (const Case& test : cases) {
    // The IDR picture clears what the previous row, accepted or refused, left behind.
    decodeAll({idr(), p(1, 4)});
    SliceHeader header = test.header;
    header.num_ref_idx_active = {test.active, test.active};
    for (const ReorderingCommand& command : test.commands) {
      for (int list = 0; list < header.getNumLists(); ++list)
        header.reordering[list].add(command.operation, command.value);
    }
    EXPECT_EQ(decode(header), test.result) << header.getPoc() << " with " << test.commands.size() << " commands";
  }
}

TEST_F(DecodedPictureStoreTest, OutputIsInOrderAndWaitsUntilTheStoreIsFull) {
  decodeAll({idr(), p(1, 6), b(2, 2), b(2, 4), p(2, 12), b(3, 8), b(3, 10)});
  EXPECT_EQ(m_cOutput, Pocs{});
  decodeAll({p(3, 18)});
  // The eighth frame needs room. Output of 0 frees none, because that frame is still a reference,
  // so 2 has to go as well.
  EXPECT_EQ(m_cOutput, (Pocs{0, 2}));
  decodeAll({idr(), p(1, 2)});
  // An IDR picture first sends out everything that waits, which lets its own order counts restart
  // from 0.
  EXPECT_EQ(m_cOutput, (Pocs{0, 2, 4, 6, 8, 10, 12, 18}));

  SliceHeader silent = idr();
  silent.no_output_of_prior_pics_flag = true;
  testing::internal::CaptureStderr();
  decodeAll({silent});
  // The two frames that waited, the IDR picture and the P picture after it, are discarded, so the
  // output does not grow.
  EXPECT_EQ(m_cOutput.size(), 8u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("drops 2 frames"), std::string::npos);
}

TEST_F(DecodedPictureStoreTest, RefusesLongTermMarkingAndEndlessReferences) {
  decodeAll({idr()});
  SliceHeader header = p(1, 2);
  header.marking.add(MarkingOperation::MarkCurrentLongTerm);
  EXPECT_EQ(decode(header), ResultCode::Failure);

  decodeAll({idr()});
  for (int frameNum = 1; frameNum <= 7; ++frameNum) {
    header = p(frameNum, 2 * frameNum);
    // An adaptive marking without commands also switches off the sliding window, so no reference
    // ever leaves. The seventh P picture finds the store full of references and is refused.
    header.marking.adaptive_ref_pic_marking_mode_flag = true;
    EXPECT_EQ(decode(header), frameNum < 7 ? ResultCode::Ok : ResultCode::Failure);
  }
}

TEST_F(LayerPictureBufferTest, OnlyKeyPicturesPredictFromBaseRepresentations) {
  const auto key = [](SliceHeader header) {
    header.use_base_prediction_flag = true;
    return header;
  };
  decodeAll({key(idr()), p(1, 2)});
  // A copy, because storing the next key picture clears the base representation in the store's
  // entry, and the comparison still needs it.
  const DecodedPictureEntry first = *m_cStore.findByPoc(0);
  EXPECT_EQ(m_cLists.get(Frame, 0).getEntry(0), first.frame.get());
  decodeAll({key(p(2, 4))});
  // Entry 0 is the frame of frame_num 1; entry 1 is the IDR picture, now through its base
  // representation instead of its full frame.
  EXPECT_EQ(m_cLists.get(Frame, 0).getEntry(1), first.baseRepresentation.get());
  EXPECT_EQ(m_cStore.findByPoc(0)->baseRepresentation, nullptr);
}

TEST_F(LayerPictureBufferTest, AGapThatIsNotAllowedIsALoss) {
  decodeAll({idr()});
  EXPECT_EQ(decode(p(3, 6)), ResultCode::Unavailable);
}

}  // namespace
}  // namespace quarvel
