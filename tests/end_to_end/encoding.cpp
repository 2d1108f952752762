/*
 * Turns a row of encoder keys into configuration files and source videos in a workspace, runs the
 * encoder there, and compares what the decoders make of the stream with the encoder's own
 * reconstruction. The constructor parses the keys and writes the files, and the checks read sizes,
 * rates and tools back from the same parsed keys. encode() has to run before the reconstructions
 * are read, because they are files that the encoder leaves in the workspace.
 */
#include "tests/end_to_end/encoding.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "decoder/app/decoder_application.h"

namespace quarvel {
namespace {

// The trailing space keeps the last key apart from the text appended to it, whose keys win over
// these.
const std::string kMainDefaults =
    "OutputFile=stream.264 FrameRate=30 FramesToBeEncoded=11 GOPSize=4 BaseLayerMode=1 "
    "SearchMode=4 SearchFuncSubPel=2 SearchRange=16 BiPredIter=2 IterSearchRange=2 ";
const std::string kLayerDefaults =
    "SourceWidth=64 SourceHeight=64 BitDepthLuma=8 BitDepthChroma=8 FrameRateIn=30 FrameRateOut=30 QP=30 ";

std::string sourceName(int layer) { return "source" + std::to_string(layer) + ".yuv"; }

// ffmpeg has no slice groups, redundant slices or deep video in this profile, and knows none of the private tools.
bool hasStandardBase(const Encoding& encoding) {
  const std::array privateTools = {"RCDOMotionCompensationY", "RCDOMotionCompensationC", "RCDODeblocking",
                                   "RCDOBlockSizes", "4TapMotionCompensationY"};
  const std::array layerTools = {"NumSlicGrpMns1", "UseRedundantSlc", "NumFGSLayers"};
  // A key that the row leaves out reads as 0 and passes. The first group rules ffmpeg out only
  // above 1, the second at any value but 0.
  return std::ranges::none_of(privateTools, [&](const char* key) { return encoding.getMainKey(key) > 1; }) &&
         std::ranges::none_of(layerTools, [&](const char* key) { return encoding.getLayerKey(0, key) != 0; }) &&
         encoding.getMainKey("LoopFilterDisable") <= 2 && encoding.getFormat(0).bitDepthLuma == 8 &&
         encoding.getFormat(0).bitDepthChroma == 8;
}

// Needs a layer of at least 1, since it looks at the layer below. A change of QP alone does not
// stop a layer from being a quality layer.
bool isQualityLayer(const Encoding& encoding, int layer) {
  const auto isKept = [&](const char* key) {
    return encoding.getLayerKey(layer, key) == encoding.getLayerKey(layer - 1, key);
  };
  return encoding.getMainKey("CgsSnrRefinement") != 0 && isKept("SourceWidth") && isKept("SourceHeight") &&
         isKept("FrameRateOut");
}

void expectLowerLayers(const Encoding& encoding, const Bytes& stream) {
  // What a layer reconstructs of its refinement depends on the layer above.
  for (int layer = 0; layer <= encoding.getTop(); layer++) {
    // One such layer anywhere, the top one included, drops all the cuts.
    if (encoding.getLayerKey(layer, "NumFGSLayers") != 0) return;
  }
  // Pairs compare by the first number and then the second, so a cut also keeps the layers beneath
  // it. With CgsSnrRefinement=1 and equal rates, widths and heights of 64, 64, 64, 128, 128 get
  // (0,0), (0,1), (0,2), (1,0) and (1,1). The last is the whole stream, which is not cut here.
  std::pair ids = {0, 0};
  for (int layer = 0; layer < encoding.getTop(); layer++) {
    const Bytes lower = keepUnits(stream, [ids](const StreamUnit& unit) { return unit.getLayer() <= ids; });
    EXPECT_TRUE(isSameVideo(encoding.decode(lower), encoding.getRecon(layer), encoding.getFormat(layer)))
        << "stream cut to layer " << layer;
    ids = isQualityLayer(encoding, layer + 1) ? std::pair(ids.first, ids.second + 1) : std::pair(ids.first + 1, 0);
  }
}

}  // namespace

std::string avcMode(const std::string& format, const std::string& keys) {
  return "AVCMode=1 BasisQP=28 DPBSize=8 NumRefFrames=4 Log2MaxFrameNum=5 Log2MaxPocLsb=7 SequenceFormatString=" +
         format + " " + keys;
}

Encoding::Encoding(const Row& row) : m_cRow(row) {
  m_cMain = parseKeys(kMainDefaults + "NumLayers=" + std::to_string(row.layers.size()) + " " + row.main);
  std::string layerLines;
  for (int layer = 0; layer < std::ssize(row.layers); layer++) {
    const std::string index = std::to_string(layer);
    const std::string files = "InputFile=" + sourceName(layer) + " ReconFile=recon" + index + ".yuv ";
    Keys& keys = m_acLayers.emplace_back(parseKeys(kLayerDefaults + files + row.layers[layer]));
    // emplace leaves alone a key that the row has set, so with QP=24 only the missing ones of
    // MeQP0 to MeQP5 become 24.
    for (int stage = 0; stage < 6; stage++) keys.emplace("MeQP" + std::to_string(stage), keys["QP"]);
    writeKeys("layer" + index + ".cfg", keys);
    // getVideo() reads m_cMain and this layer's entry in m_acLayers, so both must be filled by
    // now.
    writeSource(layer, getVideo(layer));
    layerLines += "LayerCfg layer" + index + ".cfg\n";
  }
  // insert keeps what m_cMain already holds, so a main key wins over the same key of the layer.
  if (getMainKey("AVCMode") != 0) m_cMain.insert(m_acLayers[0].begin(), m_acLayers[0].end());
  writeKeys("main.cfg", m_cMain, layerLines);
  for (const auto& [name, content] : row.files) write(name, content);
}

auto Encoding::parseKeys(const std::string& text) -> Keys {
  Keys keys;
  std::istringstream words(text);
  // Splits at the first '=', so a value may hold another one but no space. Of "QP=30 QP=24", 24
  // stays.
  for (std::string word; words >> word;) keys[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
  return keys;
}

// stod throws on text that does not start with a number, so this is for numeric keys and not for
// file names.
double Encoding::getNumber(const Keys& keys, const std::string& key) {
  return keys.contains(key) ? std::stod(keys.at(key)) : 0;
}

void Encoding::writeKeys(const std::string& name, const Keys& keys, const std::string& moreLines) const {
  std::ostringstream text;
  for (const auto& [key, value] : keys) text << key << " " << value << "\n";
  write(name, text.str() + moreLines);
}

std::string Encoding::getCommand(const std::string& options) const {
  return "Kelvorn -pf main.cfg " + m_cRow.options + " " + options;
}

Bytes Encoding::encode(const std::string& options) const {
  succeed(getCommand(options));
  const Bytes stream = read("stream.264");
  keepStream(stream);
  return stream;
}

VideoFormat Encoding::getFormat(int layer) const {
  const auto get = [&](const char* key) { return static_cast<int>(getLayerKey(layer, key)); };
  return {get("SourceWidth"), get("SourceHeight"), get("BitDepthLuma"), get("BitDepthChroma")};
}

TestVideo Encoding::getVideo(int layer) const {
  TestVideo video = m_cRow.video;
  video.format = getFormat(layer);
  video.step = static_cast<int>(std::lround(getMainKey("FrameRate") / getLayerKey(layer, "FrameRateIn")));
  // Picture 0 counts, hence the rounding up: 9 frames at 30 with an input rate of 15 give step 2
  // and the 5 pictures 0, 2, 4, 6 and 8.
  video.frames = divideRoundingUp(static_cast<int>(getMainKey("FramesToBeEncoded")), video.step);
  return video;
}

void Encoding::writeSource(int layer, const TestVideo& video) const {
  EXPECT_EQ(video.writeFile(getPath(sourceName(layer))), ResultCode::Ok);
}

double Encoding::getPsnr(const Bytes& video, int layer) const {
  const std::vector<Bytes> frames = splitFrames(read(sourceName(layer)), getFormat(layer));
  // The source has the input rate but the video the output rate: 30 in and 7.5 out keep every 4th
  // frame, 33 of 131.
  const long step = std::lround(getLayerKey(layer, "FrameRateIn") / getLayerKey(layer, "FrameRateOut"));
  Bytes source;
  for (size_t frame = 0; frame < frames.size(); frame += step) source += frames[frame];
  return meanLumaPsnr(video, source, getFormat(layer));
}

void decodeInto(const Bytes& stream, PictureSink& sink) {
  AnnexBReader reader({reinterpret_cast<const uint8_t*>(stream.data()), stream.size()});
  // GoogleTest allows one capture of stdout at a time, so it must be ended below. EXPECT, unlike
  // ASSERT, goes on to that line after a failed decode.
  testing::internal::CaptureStdout();
  EXPECT_EQ(DecoderApplication(reader, sink, ConcealmentMode::Off).decode(), ResultCode::Ok);
  testing::internal::GetCapturedStdout();
}

void expectRoundTrip(const Encoding& encoding, const Bytes& stream) {
  constexpr double kLowestPsnr = 26;
  const int top = encoding.getTop();
  EXPECT_TRUE(isSameVideo(encoding.decode(stream), encoding.getRecon(top), encoding.getFormat(top))) << "whole stream";
  // An exact match only shows that encoder and decoder agree; this also catches a poor picture on
  // which they agree.
  EXPECT_GT(encoding.getPsnr(encoding.getRecon(top), top), kLowestPsnr);
  expectLowerLayers(encoding, stream);
  if (hasStandardBase(encoding)) {
    EXPECT_TRUE(
        isSameVideo(encoding.decodeWithFfmpeg(extractBaseLayer(stream)), encoding.getRecon(0), encoding.getFormat(0)))
        << "base layer in ffmpeg";
  }
}

TEST_P(RoundTrip, IsExact) {
  const Encoding encoding(GetParam());
  const Bytes stream = encoding.encode();
  // After a failed encode or source write, the comparisons would only add failures that follow
  // from the first.
  if (!HasFailure()) expectRoundTrip(encoding, stream);
}

}  // namespace quarvel
