#include <gtest/gtest.h>

#include <vector>

#include "common/interlayer/inter_layer_predictor.h"
#include "common/interlayer/intra_border_padder.h"
#include "common/interlayer/mode_inheritance.h"

namespace quarvel {
namespace {

SliceHeader makeHeader(const VideoFormat& format, std::optional<CropWindow> window = {},
                       EssMode mode = EssMode::PerSequence) {
  auto sps = std::make_shared<SeqParameterSet>();
  sps->pic_width_in_mbs = format.widthInMbs();
  sps->frame_height_in_mbs = format.heightInMbs();
  sps->bit_depth_luma = format.bitDepthLuma;
  sps->bit_depth_chroma = format.bitDepthChroma;
  sps->direct_8x8_inference_flag = true;
  if (window) {
    sps->extended_spatial_scalability = mode;
    sps->scaledBaseOffsets = window->toOffsets(format);
  }
  SliceHeader header(sps, std::make_shared<PicParameterSet>());
  header.slice_type = SliceType::P;
  header.scaledBaseOffsets = sps->scaledBaseOffsets;
  header.interLayerDeblocking.disable_deblocking_filter_idc = header.deblocking.disable_deblocking_filter_idc = 1;
  return header;
}

// The same picture as an MBAFF frame under constrained intra prediction.
SliceHeader makeMbaffHeader(const VideoFormat& format) {
  SliceHeader header = makeHeader(format);
  auto sps = std::make_shared<SeqParameterSet>(header.getSps());
  sps->frame_mbs_only_flag = false;
  sps->mb_adaptive_frame_field_flag = true;
  auto pps = std::make_shared<PicParameterSet>(header.getPps());
  pps->constrained_intra_pred_flag = true;
  header.setParameterSets(sps, pps);
  return header;
}

// A base picture of intra macroblocks, to be altered by the test, and the layer above it.
struct TwoLayers {
  explicit TwoLayers(const VideoFormat& format) : TwoLayers(makeHeader(format)) {}
  explicit TwoLayers(SliceHeader base)
      : header(std::move(base)),
        records(header.getSps().getVideoFormat()),
        texture(header.getSps().getVideoFormat()),
        residual(header.getSps().getVideoFormat()) {
    const SliceAccess slice = records.initSlice(header);
    for (int address = 0; address < slice.getMbCount(); ++address) {
      slice.startMb(address, 30).getCurrent().m_eMode = MbMode::IntraNxN;
    }
  }

  void makeInter(int index, MotionVector mv) {
    MacroblockRecord& record = records.getRecord(index);
    record.m_eMode = MbMode::Inter16x16;
    record.m_acMotion[0].setAll(MvRef{mv, kFirstRef});
  }

  InterLayerData& predict(SliceHeader upper, const ReferenceLists& lists = {}) {
    const BasePicture base{&header, &records, &texture, &residual};
    EXPECT_EQ(predictor.prepare(upper, &base, lists), ResultCode::Ok);
    return *predictor.getData(PicStructure::Frame);
  }

  SliceHeader header;
  MacroblockDataArray records;
  Picture texture;
  Picture residual;
  InterLayerPredictor predictor;
};

void fillColumns(Picture& picture, int plane, const std::vector<int>& values) {
  for (int y = 0; y < picture.getFormat().planeHeight(plane); ++y) std::ranges::copy(values, picture[plane].row(y));
}

std::vector<int> getRow(ConstBlock samples, int x, int count) { return {samples.data + x, samples.data + x + count}; }

TEST(Resampling, DyadicTextureHasTheValuesOfTheFourTapFilter) {
  TwoLayers layers({16, 16});
  fillColumns(layers.texture, kLuma, {0, 0, 64, 64, 64, 255, 255, 255, 255});
  InterLayerData& data = layers.predict(makeHeader({32, 32}));
  // Phases 12 and 4 in turn: (-1, 8, 28, -3) and (-3, 28, 8, -1), over 32 and clipped.
  const std::vector<int> expected = {0, 0, 0, 14, 50, 70, 66, 58, 46, 106, 213, 255};
  EXPECT_EQ(getRow(data.getTextureMb({PicStructure::Frame, 1, 0})[kLuma], 0, 12), expected);
  EXPECT_EQ(getRow(data.getTexture()[kLuma], 0, 12), expected);
}

TEST(Resampling, ResidualsOfTwoTransformBlocksAreNotMixed) {
  for (const bool transform8x8 : {false, true}) {
    TwoLayers layers({16, 16});
    layers.records.getRecord(0).m_bTransform8x8 = transform8x8;
    fillColumns(layers.residual, kLuma, {0, 0, 16, 32, -32, -32, -32, -32, 8});
    const std::vector<int> sharp = {12, 20, 28, 32, -32, -32}, mixed = {12, 20, 28, 16, -16, -32};
    const Picture& residual = layers.predict(makeHeader({32, 32})).getResidual();
    EXPECT_EQ(getRow(residual[kLuma], 4, 6), transform8x8 ? mixed : sharp);
    EXPECT_EQ(getRow(residual[kLuma], 15, 2), (std::vector<int>{-32, 8}));
  }
}

TEST(Resampling, FieldModesTakeTheirOwnRowsAndInterpolateTheOthers) {
  // The base's rows are 0, 200, 8, 208, 16, 216 and so on; the sizes are equal.
  const VideoFormat format{16, 32};
  Picture base(format), target(format);
  for (int y = 0; y < format.height; ++y) std::fill_n(base[kLuma].row(y), format.width, 200 * (y & 1) + 8 * (y / 2));
  const std::pair<ResampleMode, std::vector<int>> cases[] = {{ResampleMode::BothFields, {24, 224, 32}},
                                                             {ResampleMode::TopField, {24, 28, 32}},
                                                             {ResampleMode::BottomField, {220, 224, 228}}};
  for (const auto& [mode, expected] : cases) {
    PictureResampler resampler;
    resampler.init({.m_eResampleMode = mode,
                    .m_cBase = format,
                    .m_cLayer = format,
                    .m_cWindow = {0, 0, 16, 32},
                    .m_cBaseChromaPhase = {},
                    .m_cChromaPhase = {}});
    resampler.resamplePicture(target, base, {}, {0, 0, 16, 32});
    EXPECT_EQ((std::vector<int>{target[kLuma].at(0, 6), target[kLuma].at(0, 7), target[kLuma].at(0, 8)}), expected);
  }
}

TEST(Resampling, WindowsPlaceTheBaseAndMarkWholeMacroblocks) {
  struct Case {
    CropWindow window;
    std::vector<int> marked;
    int outside;
  };
  for (const Case& c : {Case{{16, 16, 32, 16}, {5, 6}, 0}, Case{{10, 6, 48, 30}, {5, 6}, 128},
                        Case{{-16, 16, 64, 48}, {4, 5, 6, 8, 9, 10}, 128}}) {
    TwoLayers layers({32, 16});
    fillColumns(layers.texture, kLuma, std::vector<int>(32, 77));
    InterLayerData& data = layers.predict(makeHeader({64, 48}, c.window));
    std::vector<int> marked;
    for (int index = 0; index < 12; ++index) {
      if (data.getRecords().getRecord(index).m_bInCropWindow) marked.push_back(index);
    }
    EXPECT_EQ(marked, c.marked);
    const int right = c.window.x + c.window.width;
    EXPECT_EQ(getRow(data.getTexture()[kLuma].offset(0, 20), right - 1, 2), (std::vector<int>{77, c.outside}));
  }
}

TEST(Resampling, RefusesWindowsThatCannotHoldTheBase) {
  const VideoFormat base{176, 144}, layer{352, 288};
  EXPECT_EQ(findCropWindowFault({-2, 4, 400, 144}, base, layer, true), nullptr);
  EXPECT_STREQ(findCropWindowFault({1, 0, 352, 288}, base, layer, false), "Cropping Window must be even aligned");
  EXPECT_STREQ(findCropWindowFault({0, 2, 352, 288}, base, layer, true), "Cropping Window must be even aligned");
  EXPECT_STREQ(findCropWindowFault({0, 0, 0, 0}, base, layer, false), "Cropping Window must be bigger than base layer");
  EXPECT_NE(findCropWindowFault({0, 0, 352, 288}, layer, base, false), nullptr);
}

TEST(Resampling, PositionsGiveTheNearestBaseSample) {
  struct Case {
    VideoFormat base;
    int windowWidth, plane, first;
    std::vector<int> columns;
  };
  // 304 to 412 has an odd quarter ratio: weighting the chroma phase by half of it would give 43 in column 59.
  for (const Case& c : {Case{{176, 32}, 352, kLuma, 0, {0, 0, 1, 1}}, Case{{304, 32}, 412, kCb, 58, {43, 44, 44}}}) {
    const ResizeParameters parameters{.m_cBase = c.base, .m_cLayer = {416, 32}, .m_cWindow = {0, 0, c.windowWidth, 32}};
    const std::vector<int> columns = ResamplingPositions::compute(parameters, c.plane).columns;
    EXPECT_EQ(std::vector<int>(columns.begin() + c.first, columns.begin() + c.first + std::ssize(c.columns)), c.columns)
        << "plane " << c.plane;
  }
}

TEST(Resampling, BitDepthsConvertByShiftOrToneMap) {
  const ToneMap map{.mode = ToneMapMode::Table, .bits = 2, .table = {5, 50, 500, 5000}};
  // The second segment climbs by 65436: from 600 at 128 to 1111 at 129, above what 10 bits hold.
  ToneMap segments{.mode = ToneMapMode::Segments, .bits = 8, .segments = {{7, 600}, {7, 65436}}};
  segments.fillFromSegments();
  struct Case {
    int from, to;
    const ToneMap* toneMap;
    std::vector<Sample> in, out;
  };
  for (Case c :
       {Case{8, 10, nullptr, {-3, 0, 255}, {-12, 0, 1020}}, Case{10, 8, nullptr, {2, 1021, 1023}, {1, 255, 255}},
        Case{8, 10, &map, {-1, 2, 3, 200}, {5, 500, 1023, 1023}},
        Case{8, 10, &segments, {127, 128, 129, 255}, {595, 600, 1023, 1023}}}) {
    convertBitDepth({c.in.data(), 0}, static_cast<int>(c.in.size()), 1, c.from, c.to, c.toneMap);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(ModeDerivation, ScalesVectorsAndBorrowsForIntraAreas) {
  TwoLayers layers({32, 32});
  layers.makeInter(0, {4, -3});
  const MacroblockRecord& dyadic = layers.predict(makeHeader({64, 64})).getRecords().getRecord(5);
  EXPECT_EQ(dyadic.m_eMode, MbMode::Inter16x16);
  EXPECT_EQ(dyadic.m_acMotion[0][15], MotionVector(8, -6));
  EXPECT_EQ(dyadic.m_acMotion[1].getRefIdx(0), kRefUnused);

  // At 3:2 the middle macroblock lies over all four base macroblocks, of which three are intra.
  const MacroblockDataArray& records = layers.predict(makeHeader({48, 48}, CropWindow{0, 0, 48, 48})).getRecords();
  const MacroblockRecord& middle = records.getRecord(4);
  EXPECT_EQ(middle.m_eMode, MbMode::Inter16x16);
  EXPECT_EQ(middle.m_acMotion[0][15], MotionVector(6, -5));
  EXPECT_EQ(middle.m_cIntraBaseAreas.mask, 0b1110);
  EXPECT_EQ(middle.m_cIntraBaseAreas.splitColumn, 8);
  EXPECT_TRUE(records.getRecord(8).isIntra());
}

TEST(ModeDerivation, ConvertsBetweenFrameAndFieldPairs) {
  TwoLayers layers({16, 32});
  layers.makeInter(0, {2, 7});
  layers.makeInter(1, {4, -7});
  MacroblockRecord &top = layers.records.getRecord(0), &bottom = layers.records.getRecord(1), result;
  bottom.m_acMotion[0].setRefIdx(kWholeMb, 2);
  const BasePair pair{top, bottom, true};

  inheritFromBase(result, pair, /*field=*/true, /*isTop=*/false);
  EXPECT_EQ(result.m_acMotion[0].getMotion(7), (MvRef{{2, 3}, 1}));
  EXPECT_EQ(result.m_acMotion[0].getMotion(8), (MvRef{{4, -3}, 3}));

  top.m_eMode = MbMode::IntraNxN;  // the inter macroblock now gives both halves
  inheritFromBase(result, pair, /*field=*/true, /*isTop=*/true);
  EXPECT_EQ(result.m_acMotion[0].getMotion(0), (MvRef{{4, -3}, 3}));

  top.m_bField = bottom.m_bField = true;
  inheritFromBase(result, pair, /*field=*/false, /*isTop=*/false);
  EXPECT_EQ(result.m_acMotion[0].getMotion(0), (MvRef{{4, -14}, 1}));
}

TEST(ModeDerivation, VectorsFollowAMovingWindow) {
  TwoLayers layers({16, 16});
  layers.makeInter(0, {1, 1});
  const VideoFormat format{48, 48};
  layers.predict(makeHeader(format, CropWindow{2, 0, 32, 32}, EssMode::PerPicture));
  Picture reference(format);
  reference.setPoc(0, 0);
  ReferenceLists lists;
  ASSERT_EQ(lists.get(PicStructure::Frame, 0).append(&reference), ResultCode::Ok);
  SliceHeader next = makeHeader(format, CropWindow{0, 0, 32, 32}, EssMode::PerPicture);
  next.setPoc(PicStructure::Frame, 4);
  EXPECT_EQ(layers.predict(next, lists).getRecords().getRecord(0).m_acMotion[0][0], MotionVector(2 + 8, 2));
}

TEST(IntraBorderPadder, ExtrapolatesFromIntraNeighboursOnly) {
  TwoLayers layers({32, 32});
  for (const int index : {0, 3}) layers.makeInter(index, {});
  const int values[] = {9, 100, 50, 9};
  layers.records.forEachMb(PicStructure::Frame, [&](const MacroblockRecord& record, const MbLocation& at) {
    for (int y = 0; y < 16; ++y)
      std::fill_n(layers.texture.getMb(at)[kLuma].row(y), 16, values[layers.records.getIndex(record)]);
  });
  IntraBorderPadder(layers.records, PicStructure::Frame).padPicture(layers.texture);
  const ConstBlock padded = layers.texture.getMb({PicStructure::Frame, 1, 1})[kLuma];
  EXPECT_EQ(getRow(padded, 0, 3), (std::vector<int>{75, 94, 100}));  // the corner is the mean of 100 and 50
  EXPECT_EQ(padded.at(15, 7), 100);
  EXPECT_EQ(padded.at(7, 15), 50);
  EXPECT_EQ(padded.at(8, 8), 0);
}

// An MBAFF frame of two macroblock columns and two pair rows, in raster order of the pairs.
struct MbaffPair {
  bool field;
  bool topIntra, bottomIntra;
};

void setPairs(TwoLayers& layers, const std::vector<MbaffPair>& pairs) {
  const int width = layers.records.getWidthInMbs();
  for (int pair = 0; pair < std::ssize(pairs); ++pair) {
    const int top = 2 * (pair / width) * width + pair % width;
    for (const int index : {top, top + width}) {
      layers.records.getRecord(index).m_bField = pairs[pair].field;
      if (!(index == top ? pairs[pair].topIntra : pairs[pair].bottomIntra)) layers.makeInter(index, {});
    }
  }
}

// Each field macroblock is padded within its own field and from the macroblocks that hold the samples next to it
// there; a side whose samples lie partly in an inter macroblock is no source.
TEST(IntraBorderPadder, PadsEachMacroblockOfAnMbaffFrameInItsOwnStructure) {
  struct Probe {
    int x, y, value;
  };
  struct Case {
    const char* name;
    std::vector<MbaffPair> pairs;
    std::vector<Probe> probes;
  };
  constexpr MbaffPair kInterFrames{false, false, false}, kIntraFrames{false, true, true};
  const Case cases[] = {
      // The row above the top field's macroblock is frame row 30, the bottom field's row 31.
      {"field pair below a frame pair",
       {kIntraFrames, kInterFrames, {true, false, false}, kInterFrames},
       {{0, 32, 130}, {8, 46, 130}, {0, 33, 131}, {15, 47, 131}, {0, 48, 0}}},
      // The intra top field is left alone; the frame macroblock beside the pair has intra samples only in every second
      // row of its left column.
      {"frame pair beside a field pair",
       {{true, true, false}, kInterFrames, kInterFrames, kInterFrames},
       {{0, 16, 116}, {6, 22, 122}, {0, 17, 0}, {16, 0, 0}, {16, 16, 0}}},
      // Beside a frame pair the upper half of each field macroblock looks at the upper frame macroblock only.
      {"field pair beside a frame pair",
       {{true, false, false}, {false, true, false}, kInterFrames, kInterFrames},
       {{15, 2, 2}, {8, 3, 3}, {15, 14, 14}, {15, 16, 0}, {15, 17, 0}, {0, 2, 0}}},
  };
  const VideoFormat format{32, 64};
  for (const Case& c : cases) {
    TwoLayers layers(makeMbaffHeader(format));
    setPairs(layers, c.pairs);
    // Every sample tells its row, the left macroblock column's 100 more.
    for (int y = 0; y < format.height; ++y) {
      for (int x = 0; x < format.width; ++x) layers.texture[kLuma].at(x, y) = static_cast<Sample>(y + (x < 16) * 100);
    }
    IntraBorderPadder(layers.records, PicStructure::Frame).padPicture(layers.texture);
    for (const Probe& probe : c.probes) {
      EXPECT_EQ(layers.texture[kLuma].at(probe.x, probe.y), probe.value)
          << c.name << ", luma (" << probe.x << ", " << probe.y << ")";
    }
  }
}

// The left pair is a field pair of an intra top and an inter bottom macroblock, the right pair intra frame
// macroblocks; top-field rows are 100 and bottom-field rows 200.
TEST(IntraBorderPadder, LeavesTheIntraFieldOfAMixedPairToTheUpsampling) {
  for (const bool bySlice : {false, true}) {
    TwoLayers layers(makeMbaffHeader({32, 32}));
    setPairs(layers, {{true, true, false}, {false, true, true}});
    for (int plane = 0; plane < kPlanes; ++plane) {
      for (int y = 0; y < layers.texture.getFormat().planeHeight(plane); ++y) {
        std::fill_n(layers.texture[plane].row(y), layers.texture.getFormat().planeWidth(plane), y & 1 ? 200 : 100);
      }
    }
    // A progressive layer upsamples the top field alone, and its column 8 takes base columns 3 to 6 only.
    SliceHeader upper = makeHeader({64, 64});
    upper.constrained_intra_upsampling_flag = bySlice;
    const Picture& texture = layers.predict(upper).getTexture();
    std::vector<int> column;
    for (int y = 24; y < 32; ++y) column.push_back(texture[kLuma].at(8, y));
    EXPECT_EQ(column, std::vector<int>(8, 100)) << (bySlice ? "by slice" : "whole picture");

    // The bottom field's macroblock has no source but the frame pair to its right, in the rows of its own field.
    Picture padded(layers.texture.getFormat());
    padded.copyAll(layers.texture);
    IntraBorderPadder(layers.records, PicStructure::Frame).padPicture(padded);
    const auto expectedRow = [](int size, bool bottomField) {
      std::vector<int> row(size, bottomField ? 200 : 100);
      if (bottomField) std::fill_n(row.begin(), size / 2, 0);
      return row;
    };
    for (const int y : {16, 17, 22, 23}) {
      EXPECT_EQ(getRow(padded[kLuma].offset(0, y), 0, 16), expectedRow(16, y & 1)) << "luma row " << y;
      EXPECT_EQ(getRow(padded[kCb].offset(0, y / 2), 0, 8), expectedRow(8, y / 2 & 1)) << "Cb row " << y / 2;
    }
  }
}

}  // namespace
}  // namespace quarvel
