// What the decoder makes of damaged streams without concealment: a run that ends with 0 has written the video of the
// undamaged stream, or that of the whole units before a cut.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "decoder/app/decoder_application.h"
#include "tests/end_to_end/encoding.h"
#include "tests/end_to_end/nal_units.h"

namespace quarvel {
namespace {

// Every frame of the target layer, as its samples.
class FrameCollector : public PictureSink {
 public:
  ResultCode putPicture(const OutputPicture& picture) override {
    std::string& frame = m_acFrames.emplace_back();
    for (int plane = 0; plane < kPlanes; ++plane) {
      for (int y = 0; y < picture.format.planeHeight(plane); ++y) {
        const auto* row = reinterpret_cast<const char*>(picture.planes[plane].row(y));
        frame.append(row, picture.format.planeWidth(plane) * sizeof(Sample));
      }
    }
    return ResultCode::Ok;
  }

  std::vector<std::string> m_acFrames;
};

struct Decoded {
  bool succeeded = false;  // the program ends with 0
  std::vector<std::string> frames;

  bool operator==(const Decoded&) const = default;
};

Decoded decodeQuietly(const Bytes& stream) {
  AnnexBReader reader({reinterpret_cast<const uint8_t*>(stream.data()), stream.size()});
  FrameCollector sink;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool succeeded = DecoderApplication(reader, sink, ConcealmentMode::Off).decode() == ResultCode::Ok;
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return {succeeded, std::move(sink.m_acFrames)};
}

// A flipped bit is left out: H.264 has no checksum, and many a flipped bit leaves a well-formed stream of other
// pictures.
enum class Harm { Drop, Copy, Swap, Cut, ZeroRun, End, kCount };

bool isSlice(const StreamUnit& unit) { return unit.type == 1 || unit.type == 5 || unit.type == 20 || unit.type == 21; }

// Damages the stream as `harm` says, at places that `random` chooses, and describes what it did. `whole` gets the
// units that a cut leaves whole.
Bytes damage(const std::vector<StreamUnit>& units, Harm harm, std::mt19937& random, std::string& what, Bytes& whole) {
  const auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
  std::vector<size_t> slices;
  for (size_t index = 0; index < units.size(); ++index) {
    if (isSlice(units[index])) slices.push_back(index);
  }
  const size_t at = harm == Harm::ZeroRun ? slices[pick(slices.size())] : pick(units.size());
  const size_t other = pick(units.size());
  const Bytes& data = units[at].data;
  std::vector<StreamUnit> damaged = units;
  what = "unit " + std::to_string(at);
  switch (harm) {
    case Harm::Drop:
      damaged.erase(damaged.begin() + at);
      what += " dropped";
      break;
    case Harm::Copy:
      damaged.insert(damaged.begin() + other, units[at]);
      what += " copied before unit " + std::to_string(other);
      break;
    case Harm::Swap:
      std::swap(damaged[at], damaged[other]);
      what += " swapped with unit " + std::to_string(other);
      break;
    case Harm::Cut: {
      const size_t kept = pick(data.size());
      damaged.resize(at);
      whole = joinUnits(damaged);
      if (kept > 0) damaged.push_back({.data = data.substr(0, kept)});
      what += " cut after byte " + std::to_string(kept) + ", with the rest of the stream";
      break;
    }
    case Harm::ZeroRun: {
      constexpr size_t kShortestRun = 3;  // anything shorter is no end to a unit
      const size_t start = 1 + pick(data.size() - 1);
      const size_t length = std::min(data.size() - start, kShortestRun + pick(data.size()));
      damaged[at].data.replace(start, length, length, '\0');
      what += " zeroed from byte " + std::to_string(start) + " for " + std::to_string(length);
      break;
    }
    case Harm::End:
      damaged.insert(damaged.begin() + at, {.data = "\x0B"});
      what = "an end of stream inserted before " + what;
      break;
    case Harm::kCount: break;
  }
  return joinUnits(damaged);
}

int getEnvironmentNumber(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : otherwise;
}

// scripts/fuzz damage sets these for a longer survey of HD streams.
const int kRuns = getEnvironmentNumber("QUARVEL_DAMAGE_RUNS", 72);
const bool kHd = getEnvironmentNumber("QUARVEL_DAMAGE_HD", 0) != 0;

// A layer of about twice the size of its base in groups of 4 with inter-layer prediction, as in the survey that found
// these faults; interlaced pictures need heights of whole macroblock pairs.
Row makeSurveyRow(const std::string& name, const std::string& baseKeys, const std::string& topKeys, bool interlaced) {
  const auto size = [](int width, int height) {
    return "SourceWidth=" + std::to_string(width) + " SourceHeight=" + std::to_string(height) + " ";
  };
  const std::string base = kHd ? size(640, interlaced ? 352 : 368) : size(96, 64);
  const std::string top = kHd ? size(1280, interlaced ? 704 : 720) : size(192, 128);
  return {.name = name,
          .layers = {base + "QP=28 " + baseKeys, top + "InterLayerPred=2 " + topKeys},
          .main = "FramesToBeEncoded=9",
          .video = {.interlaced = interlaced, .noise = 4}};
}

class DamageSurvey : public testing::TestWithParam<Row> {};

TEST_P(DamageSurvey, EndsTheRunUnlessTheVideoIsWhole) {
  const Encoding encoding(GetParam());
  const Bytes stream = encoding.encode();
  const std::vector<StreamUnit> units = splitUnits(stream);
  const Decoded undamaged = decodeQuietly(stream);
  ASSERT_TRUE(undamaged.succeeded);
  std::mt19937 random(1);
  for (int run = 0; run < kRuns; ++run) {
    const Harm harm = static_cast<Harm>(run % static_cast<int>(Harm::kCount));
    std::string what;
    Bytes whole;
    const Bytes damaged = damage(units, harm, random, what, whole);
    const Decoded decoded = decodeQuietly(damaged);
    if (!decoded.succeeded || decoded == undamaged) continue;
    if (harm == Harm::Cut && decoded == decodeQuietly(whole)) continue;
    ADD_FAILURE() << "run " << run << ", " << what << ": ends with 0 and writes " << decoded.frames.size()
                  << " frames of another video";
  }
}

// Access units 1 to 4 are the first group, frames 4, 2, 1 and 3; frame 7 is the last in coding order.
TEST(Damage, CostsThePictureThatItHitsAndEndsTheRunWithFailure) {
  enum Edit { Drop, ZerosInside, ZerosToTheEnd, SwapWithNext };
  struct Case {
    std::string name;
    int accessUnit;
    int dependencyId;
    Edit edit;
    std::vector<int> lostFrames;
    std::string message;
  };
  const std::string lost = "1 pictures of layer 1 cannot be decoded: the stream lost them";
  const Case cases[] = {
      {"BaseSliceOfATopLevelPicture", 3, 0, Drop, {1}, lost},
      {"TopSliceOfATopLevelPicture", 3, 1, Drop, {1}, lost},
      // The rest of its IDR period is lost as well.
      {"TopSliceOfAReference",
       2,
       1,
       Drop,
       {1, 2, 3, 5, 6, 7, 8},
       "7 pictures of layer 1 cannot be decoded: a reference picture never came for 6 of them, and the stream lost 1"},
      {"ZerosInsideASlice", 8, 1, ZerosInside, {7}, "is followed by bytes that are neither zero nor a start code"},
      {"ZerosToTheEndOfASlice", 8, 1, ZerosToTheEnd, {7}, "cannot decode the picture with order count 7 of layer 1"},
      // Frame 3 is due first and written with those before it: frame 1 comes after its place.
      {"NonReferencePicturesSwapped",
       3,
       1,
       SwapWithNext,
       {1},
       "1 pictures of layer 1 cannot be decoded: the output order had no place left for them"},
      // Frame 3 then has the frame_num of frame 8, which H.264 allows only for the second field of a frame.
      {"NonReferencePictureAfterTheNextReference",
       4,
       1,
       SwapWithNext,
       {3},
       "1 pictures of layer 1 cannot be decoded: H.264 forbids the frame_num of them"},
  };
  const Encoding encoding(makeSurveyRow("Cabac", "SymbolMode=1", "SymbolMode=1", false));
  const std::vector<StreamUnit> units = splitUnits(encoding.encode());
  const std::vector<Bytes> recon = splitFrames(encoding.getRecon(1), encoding.getFormat(1));
  ASSERT_EQ(recon.size(), 9);
  for (const Case& test : cases) {
    std::vector<StreamUnit> damaged = units;
    const auto hit = std::ranges::find_if(damaged, [&](const StreamUnit& unit) {
      return isSlice(unit) && unit.accessUnit == test.accessUnit && unit.dependencyId == test.dependencyId;
    });
    ASSERT_NE(hit, damaged.end()) << test.name;
    const size_t start = hit->data.size() * 6 / 10;
    if (test.edit == Drop) damaged.erase(hit);
    if (test.edit == ZerosInside) hit->data.insert(start, 4000, '\0');
    if (test.edit == ZerosToTheEnd) hit->data.replace(start, Bytes::npos, 4000, '\0');
    if (test.edit == SwapWithNext) damaged = swapAccessUnits(std::move(damaged), test.accessUnit);
    encoding.write("damaged.264", joinUnits(damaged));
    const Outcome outcome = encoding.run("Ostrane damaged.264 decoded.yuv");
    EXPECT_EQ(outcome.status, -5) << test.name;
    EXPECT_TRUE(outcome.mentions(test.message)) << test.name << ": " << outcome.errors;
    Bytes kept;
    for (int frame = 0; frame < std::ssize(recon); ++frame) {
      if (!std::ranges::count(test.lostFrames, frame)) kept += recon[frame];
    }
    EXPECT_TRUE(isSameVideo(encoding.read("decoded.yuv"), kept, encoding.getFormat(1))) << test.name;
  }
}

// A top layer of fields over progressive frames, where each field has an access unit of its own, and one that takes
// frames or fields at random. Each slice of the top layer is dropped on its own: the first frame is the IDR picture,
// which every other picture needs, and any other loses only its frame.
// Damage is never written as a picture: each frame written is one that the encoder reconstructed.
void expectOnlyCodedFrames(const std::vector<Bytes>& written, const std::vector<Bytes>& coded,
                           const std::string& where) {
  for (size_t frame = 0; frame < written.size(); ++frame) {
    EXPECT_NE(std::ranges::find(coded, written[frame]), coded.end()) << where << "frame " << frame << " is made up";
  }
}

// A frame of the highest layer without one of its fields is lost, and so is every picture that may predict from it, up
// to the next IDR picture: none of them is written. So is a frame whose base lost a field. A lone field of a
// non-reference frame never pairs with the first field of the next, which has the same frame_num.
TEST(Damage, ALostFieldIsALostPicture) {
  struct Row {
    std::string name;
    std::string base;
    std::string top;
    int layerHit;  // whose slices are dropped, each on its own
  };
  const Row rows[] = {
      {"Paff1", "", "MbAff=0 Paff=1", 1},
      {"Paff2", "", "MbAff=0 Paff=2", 1},
      {"Paff1OverPaff1", "Paff=1", "MbAff=0 Paff=1", 1},
      {"Paff2OverPaff1BaseHit", "Paff=1", "MbAff=0 Paff=2", 0},
  };
  for (const Row& row : rows) {
    const Encoding encoding({.name = row.name,
                             .layers = {"SourceWidth=96 SourceHeight=64 QP=28 " + row.base,
                                        "SourceWidth=192 SourceHeight=128 QP=30 InterLayerPred=2 " + row.top},
                             .main = "FramesToBeEncoded=9",
                             .video = {.interlaced = true, .noise = 4}});
    const std::vector<StreamUnit> units = splitUnits(encoding.encode());
    const std::vector<Bytes> frames = splitFrames(encoding.getRecon(1), encoding.getFormat(1));
    for (size_t index = 0; index < units.size(); ++index) {
      if (!isSlice(units[index]) || units[index].dependencyId != row.layerHit) continue;
      std::vector<StreamUnit> damaged = units;
      damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(index));
      encoding.write("damaged.264", joinUnits(damaged));
      const Outcome outcome = encoding.run("Ostrane damaged.264 decoded.yuv");
      const std::string where = row.name + ", unit " + std::to_string(index) + " dropped: " + outcome.errors;
      EXPECT_EQ(outcome.status, -5) << where;
      const std::vector<Bytes> written = splitFrames(encoding.read("decoded.yuv"), encoding.getFormat(1));
      expectOnlyCodedFrames(written, frames, where);
      if (units[index].accessUnit == 0 || row.layerHit != 1) continue;
      EXPECT_TRUE(outcome.mentions("1 pictures of layer 1 cannot be decoded: the stream lost them") ||
                  outcome.mentions(", and the stream lost 1 of them"))
          << where;
    }
  }
}

// Layer 0 with quality levels above 0, whose key pictures keep base representations: as slices and as refinement units.
const Row kKeyPictureRows[] = {
    {.name = "QualitySlices",
     .layers = {"QP=36", "InterLayerPred=2 QP=31", "InterLayerPred=2 QP=26"},
     .main = "CgsSnrRefinement=1 EncodeKeyPictures=1 MGSControl=2 GOPSize=8"},
    {.name = "RefinementUnits", .layers = {"QP=38 NumFGSLayers=2"}},
};

// Whether `written` is `coded` without one of its frames.
bool lacksOneFrame(const std::vector<Bytes>& written, const std::vector<Bytes>& coded) {
  if (written.size() + 1 != coded.size()) return false;
  const auto [left, right] = std::ranges::mismatch(written, coded);
  return std::equal(left, written.end(), right + 1);
}

// A prefix unit that marks the base representation of a key picture is part of that picture: without it, the AVC
// picture would decode to other samples, so it is lost. Any other prefix unit holds nothing but the picture's
// temporal_level, which the units of its quality levels tell as well, and its use_base_prediction_flag, which they
// share: its loss costs nothing. So it does where no prefix unit marks one.
TEST(Damage, ALostPrefixUnitCostsItsPictureWhereItMarksABaseRepresentation) {
  std::vector<Row> rows(std::begin(kKeyPictureRows), std::end(kKeyPictureRows));
  rows.push_back({.name = "NoKeyPictures", .layers = {"", kDyadic}});
  for (const Row& row : rows) {
    const Encoding encoding(row);
    const std::vector<StreamUnit> units = splitUnits(encoding.encode());
    const int top = encoding.getTop();
    const std::vector<Bytes> frames = splitFrames(encoding.getRecon(top), encoding.getFormat(top));
    for (size_t index = 0; index < units.size(); ++index) {
      if (units[index].type != 14) continue;
      std::vector<StreamUnit> damaged = units;
      damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(index));
      encoding.write("damaged.264", joinUnits(damaged));
      const Outcome outcome = encoding.run("Ostrane damaged.264 decoded.yuv");
      const std::string where = row.name + ", unit " + std::to_string(index) + " dropped: " + outcome.errors;
      const std::vector<Bytes> written = splitFrames(encoding.read("decoded.yuv"), encoding.getFormat(top));
      const bool marks = (units[index].data[3] & 0x40) != 0;  // use_base_prediction_flag
      if (!marks) {
        EXPECT_TRUE(outcome.status == 0 && written == frames) << where;
        continue;
      }
      EXPECT_EQ(outcome.status, -5) << where;
      EXPECT_TRUE(outcome.mentions("the stream lost")) << where;
      expectOnlyCodedFrames(written, frames, where);
    }
  }
}

// The units of layer 0's quality levels above 0 go with their AVC picture: where its slice is lost, alone or with its
// prefix unit, a non-reference picture costs itself alone.
TEST(Damage, ALostAvcPictureTakesItsQualityLevelsWithIt) {
  for (const Row& row : kKeyPictureRows) {
    const Encoding encoding(row);
    const std::vector<StreamUnit> units = splitUnits(encoding.encode());
    const int top = encoding.getTop();
    const std::vector<Bytes> frames = splitFrames(encoding.getRecon(top), encoding.getFormat(top));
    for (size_t index = 1; index < units.size(); ++index) {
      const bool isReference = (units[index].data[0] & 0x60) != 0;
      if (units[index].type != 1 || isReference) continue;
      for (const size_t lost : {size_t{1}, size_t{2}}) {
        std::vector<StreamUnit> damaged = units;
        const auto end = damaged.begin() + static_cast<std::ptrdiff_t>(index) + 1;
        damaged.erase(end - static_cast<std::ptrdiff_t>(lost), end);
        encoding.write("damaged.264", joinUnits(damaged));
        const Outcome outcome = encoding.run("Ostrane damaged.264 decoded.yuv");
        const std::string where = row.name + ", " + std::to_string(lost) + " units up to unit " +
                                  std::to_string(index) + " dropped: " + outcome.errors;
        EXPECT_EQ(outcome.status, -5) << where;
        EXPECT_TRUE(outcome.mentions("1 pictures of layer 0 cannot be decoded: the stream lost them")) << where;
        const std::vector<Bytes> written = splitFrames(encoding.read("decoded.yuv"), encoding.getFormat(top));
        EXPECT_TRUE(lacksOneFrame(written, frames)) << where;
      }
    }
  }
}

// A unit of the first IDR picture, sent again just before each later picture that the row names. Where the access
// unit before is the first one, the copy repeats it and is decoded once. Elsewhere, an IDR picture has the idr_pic_id
// of the copy before it, with other slices (clause 7.4.3), and a quality unit belongs to no picture there.
TEST(Damage, AUnitOfAnIdrPictureIsACopyOnlyWhereItRepeatsThePictureBefore) {
  const Row periodicIdr = {.layers = {"SourceWidth=176 SourceHeight=144 IDRPeriod=4"}, .main = "FramesToBeEncoded=13"};
  struct Case {
    std::string name;
    const Row& row;
    std::function<bool(const StreamUnit&)> copied;  // of access unit 0
    std::function<bool(const StreamUnit&)> before;  // of a later access unit, each in turn
    std::string message;
  };
  const auto isIdrSlice = [](const StreamUnit& unit) { return unit.type == 5; };
  const auto isQualityUnit = [](const StreamUnit& unit) { return unit.type >= 20 && unit.qualityLevel == 1; };
  const std::string sameId = "has the idr_pic_id of the IDR picture before it, but other slices";
  const Case cases[] = {
      {"IdrSlice", periodicIdr, isIdrSlice, isIdrSlice, sameId},
      {"IdrAccessUnit", periodicIdr, [](const StreamUnit&) { return true; }, isIdrSlice, sameId},
      {"QualityUnit", kKeyPictureRows[0], isQualityUnit, isQualityUnit, "the stream lost"},
  };
  for (const Case& test : cases) {
    const Encoding encoding(test.row);
    const std::vector<StreamUnit> units = splitUnits(encoding.encode());
    const int top = encoding.getTop();
    const std::vector<Bytes> frames = splitFrames(encoding.getRecon(top), encoding.getFormat(top));
    std::vector<StreamUnit> copy;
    for (const StreamUnit& unit : units) {
      if (unit.accessUnit == 0 && test.copied(unit)) copy.push_back(unit);
    }
    int later = 0;
    for (size_t index = 0; index < units.size(); ++index) {
      if (units[index].accessUnit <= 0 || !test.before(units[index])) continue;
      ++later;
      // Before the prefix unit of an AVC slice.
      const size_t at = units[index - 1].type == 14 ? index - 1 : index;
      std::vector<StreamUnit> damaged = units;
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(), copy.end());
      encoding.write("damaged.264", joinUnits(damaged));
      const Outcome outcome = encoding.run("Ostrane damaged.264 decoded.yuv");
      const std::string where = test.name + ", copied before unit " + std::to_string(at) + ": " + outcome.errors;
      const std::vector<Bytes> written = splitFrames(encoding.read("decoded.yuv"), encoding.getFormat(top));
      if (units[at - 1].accessUnit == 0) {
        EXPECT_TRUE(outcome.status == 0 && written == frames) << where;
        continue;
      }
      EXPECT_EQ(outcome.status, -5) << where;
      EXPECT_TRUE(outcome.mentions(test.message)) << where;
      expectOnlyCodedFrames(written, frames, where);
    }
    EXPECT_GE(later, 3) << test.name;
  }
}

// A CABAC slice may end with cabac_zero_words (clause 7.3.2.10), which its stop bit comes before.
TEST(Damage, CabacZeroWordsAreNoDamage) {
  const Encoding encoding(makeSurveyRow("Cabac", "SymbolMode=1", "SymbolMode=1", false));
  const Bytes stream = encoding.encode();
  std::vector<StreamUnit> units = splitUnits(stream);
  for (StreamUnit& unit : units) {
    if (isSlice(unit)) unit.data += std::string("\0\0\3\0\0\3", 6);
  }
  const Decoded padded = decodeQuietly(joinUnits(units));
  EXPECT_TRUE(padded.succeeded);
  EXPECT_TRUE(padded == decodeQuietly(stream));
}

const Row kSurveyRows[] = {
    makeSurveyRow("Cabac", "SymbolMode=1", "SymbolMode=1", false),
    makeSurveyRow("CavlcTransform8x8", "SymbolMode=0 FRExt=1", "SymbolMode=0 FRExt=1", false),
    makeSurveyRow("MbaffOverMbaff", "MbAff=1", "MbAff=1", true),
    // Each field of the base layer has an access unit, and a frame above comes with the first.
    makeSurveyRow("MixedOverFields", "Paff=1", "Paff=2 MbAff=1", true),
};
INSTANTIATE_TEST_SUITE_P(Streams, DamageSurvey, testing::ValuesIn(kSurveyRows), testing::PrintToStringParamName());

}  // namespace
}  // namespace quarvel
