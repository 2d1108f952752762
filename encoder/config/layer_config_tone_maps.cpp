/*
 * Builds a layer's luma and chroma tone maps, which take values of the base layer's bit depth to
 * values of the layer, and hands them out for a parameter set. buildToneMaps is the way in: it
 * checks the pair of modes, gathers statistics from the two source videos if either map asks for
 * them, then completes each map from its file where it has one. That order matters, because the
 * statistics write both tables and a file has to replace its own afterwards. getToneMaps reads the
 * result, so it gives useful tables only after a successful build.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "common/base/report.h"
#include "common/io/yuv_file.h"
#include "encoder/config/layer_config.h"

namespace quarvel {
namespace {

// Reads the planes of a raw video file one after the other, until the file ends.
class PlaneReader {
 public:
  explicit PlaneReader(const VideoFormat& format) : m_cFormat(format) {}

  bool open(const std::string& name) { return m_cFile.open(name, RawFile::Mode::Read) == ResultCode::Ok; }
  // Replaces the buffer with the next plane and remembers its width, so at() refers to the plane
  // read last. The caller has to ask for the planes in file order.
  bool readPlaneSamples(int plane) {
    m_iWidth = m_cFormat.planeWidth(plane);
    m_cBytes.resize(size_t{1} * m_iWidth * m_cFormat.planeHeight(plane) * getYuvSampleBytes(m_cFormat));
    return m_cFile.read(m_cBytes) == ResultCode::Ok;
  }
  // Seeks from the current position, so it belongs at the end of a frame. A count of 0 succeeds
  // without touching the file.
  bool skipFrames(int count) {
    return count == 0 || m_cFile.seek(m_cFile.tell() + count * getYuvFrameBytes(m_cFormat)) == ResultCode::Ok;
  }

  const VideoFormat& getFormat() const { return m_cFormat; }
  int at(int x, int y) const {
    const size_t index = size_t{1} * y * m_iWidth + x;
    // Samples of two bytes have the low byte first: 0x34 0x12 gives 0x1234. The coordinates are
    // not checked here; pairPositions keeps them inside the plane.
    return getYuvSampleBytes(m_cFormat) == 1 ? m_cBytes[index] : m_cBytes[2 * index] | m_cBytes[2 * index + 1] << 8;
  }

 private:
  RawFile m_cFile;
  VideoFormat m_cFormat;
  ByteBuffer m_cBytes;
  int m_iWidth = 0;
};

// Which base sample goes with a sample of the layer.
struct Pairing {
  // The format in which the base file is read, which is the layer's own when the depths are equal.
  VideoFormat baseFormat;
  int framesPerBaseFrame = 1;
  // The window is in luma samples of the layer; addPlane scales it to the plane at hand.
  int windowX = 0;
  int windowY = 0;
  int windowWidth = 0;
  int windowHeight = 0;
};

Pairing findPairing(const LayerConfig& layer, const LayerConfig& base) {
  const VideoFormat& format = layer.m_cFormat;
  Pairing pairing{.baseFormat = format, .windowWidth = format.width, .windowHeight = format.height};
  // Between equal depths the maps are sent but never applied, and the files are simply read side by side.
  if (format.bitDepthLuma == base.m_cFormat.bitDepthLuma && format.bitDepthChroma == base.m_cFormat.bitDepthChroma) {
    return pairing;
  }
  pairing.baseFormat = base.m_cFormat;
  // 30 over 15 gives 2, so every second layer frame has a partner. The lower bound of 1 covers a
  // base that is much faster than the layer, where 10 over 30 would round to 0 and make the skip
  // negative.
  pairing.framesPerBaseFrame = std::max(1, static_cast<int>(std::lround(layer.m_dFrameRateIn / base.m_dFrameRateIn)));
  // A window without a positive width and height leaves the whole picture in place, as set above.
  if (const EssConfig& ess = layer.m_cEss; ess.m_iOutWidth > 0 && ess.m_iOutHeight > 0) {
    pairing.windowX = ess.m_iPosX;
    pairing.windowY = ess.m_iPosY;
    pairing.windowWidth = ess.m_iOutWidth;
    pairing.windowHeight = ess.m_iOutHeight;
  }
  return pairing;
}

struct PositionPair {
  int layer;
  int base;
};

// Along one axis: the positions that lie in both the picture and the window, each with its nearest in the base.
std::vector<PositionPair> pairPositions(int size, int windowStart, int windowSize, int baseSize) {
  std::vector<PositionPair> pairs;
  for (int position = std::max(0, windowStart); position < size; ++position) {
    // Never negative, since the loop starts no earlier than the window. A window that begins left
    // of or above the picture simply starts with a larger offset.
    const int64_t inWindow = int64_t{position} - windowStart;
    if (inWindow >= windowSize) break;
    // Compares sample centres: 8 window samples over 4 base samples pair 0 and 1 with 0, 2 and 3
    // with 1. The last one gives (2 * 7 + 1) * 4 / 16 = 3, so the result stays below baseSize. An
    // empty window has left the loop before this division.
    pairs.push_back({position, static_cast<int>((2 * inWindow + 1) * baseSize / (2 * int64_t{windowSize}))});
  }
  return pairs;
}

// The mean of the layer's samples for each value of the base layer.
class ToneStatistics {
 public:
  explicit ToneStatistics(int baseBitDepth) : m_acBins(size_t{1} << baseBitDepth) {}

  // Both readers must hold this same plane. Can be called for any number of planes, as the sums go
  // on growing.
  void addPlane(int plane, const PlaneReader& layer, const PlaneReader& base, const Pairing& pairing) {
    const int shift = planeShift(plane);
    const auto columns = pairPositions(layer.getFormat().planeWidth(plane), pairing.windowX >> shift,
                                       pairing.windowWidth >> shift, base.getFormat().planeWidth(plane));
    const auto rows = pairPositions(layer.getFormat().planeHeight(plane), pairing.windowY >> shift,
                                    pairing.windowHeight >> shift, base.getFormat().planeHeight(plane));
    const int lastBin = static_cast<int>(m_acBins.size()) - 1;
    for (const PositionPair row : rows) {
      for (const PositionPair column : columns) {
        // Two-byte samples can hold more than the stated depth allows; such values count in the
        // last bin instead of indexing past the end.
        Bin& bin = m_acBins[std::min(base.at(column.base, row.base), lastBin)];
        bin.sum += layer.at(column.layer, row.layer);
        ++bin.count;
      }
    }
  }

  // A value that never occurred repeats the entry below it.
  std::vector<uint16_t> makeTable() const {
    std::vector<uint16_t> table;
    uint16_t mean = 0;
    for (const Bin& bin : m_acBins) {
      // Rounds to the nearest integer, halves upwards: a sum of 7 over 2 samples gives (14 + 2) /
      // 4 = 4. Entries below the first value that occurred stay 0.
      if (bin.count > 0) mean = static_cast<uint16_t>((2 * bin.sum + bin.count) / (2 * bin.count));
      table.push_back(mean);
    }
    return table;
  }

 private:
  struct Bin {
    // The sum runs over the whole video. With samples near 1000, 32 bits would overflow after
    // about two million of them.
    int64_t sum = 0;
    int64_t count = 0;
  };
  std::vector<Bin> m_acBins;
};

// Fills both tables even when only one map is taken from the video. The other is later replaced
// from its file or passed over by getToneMap.
ResultCode deriveToneMapsFromVideo(LayerConfig& layer, const LayerConfig& base) {
  const Pairing pairing = findPairing(layer, base);
  PlaneReader baseVideo(pairing.baseFormat);
  PlaneReader video(layer.m_cFormat);
  if (!baseVideo.open(base.m_cInputFile)) {
    std::printf("\nERROR: Can't open base layer file \"%s\"\n", base.m_cInputFile.c_str());
    return ResultCode::InvalidValue;
  }
  if (!video.open(layer.m_cInputFile)) {
    std::printf("\nERROR: Can't open enhancement layer file \"%s\"\n", layer.m_cInputFile.c_str());
    return ResultCode::InvalidValue;
  }

  ToneStatistics luma(base.m_cFormat.bitDepthLuma);
  ToneStatistics chroma(base.m_cFormat.bitDepthChroma);
  // Runs through luma, Cb and Cr of frame after frame until a read fails in either file, which is
  // the normal end and no error. Both chroma planes feed the same statistics.
  for (int plane = kLuma; baseVideo.readPlaneSamples(plane) && video.readPlaneSamples(plane);
       plane = (plane + 1) % kPlanes) {
    (plane == kLuma ? luma : chroma).addPlane(plane, video, baseVideo, pairing);
    // Both files now stand at the end of a frame. With 2 layer frames for each base frame, one is
    // skipped here, so base frame n meets layer frame 2n.
    if (plane == kCr && !video.skipFrames(pairing.framesPerBaseFrame - 1)) break;
  }
  layer.m_cLumaToneMap.m_cMap.table = luma.makeTable();
  layer.m_cChromaToneMap.m_cMap.table = chroma.makeTable();
  return ResultCode::Ok;
}

// Needs map.bits, which fixes how much is read. The old table is cleared only once the read has
// succeeded.
ResultCode readLookupFile(const std::string& name, ToneMap& map) {
  RawFile file;
  if (file.open(name, RawFile::Mode::Read) != ResultCode::Ok) {
    std::printf("ERROR: Can't open lookup map file \"%s\"\n", name.c_str());
    return ResultCode::Failure;
  }
  // Two bytes for each entry: 8 bits make 512 bytes for 256 entries.
  ByteBuffer bytes(size_t{2} << map.bits);
  if (file.read(bytes) != ResultCode::Ok) {
    std::printf("Couldn't read lookup map file \"%s\"\n", name.c_str());
    return ResultCode::Failure;
  }
  map.table.clear();
  for (size_t i = 0; i < bytes.size(); i += 2) map.table.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
  return ResultCode::Ok;
}

ResultCode readToneMapSegments(const std::string& name, ToneMap& map) {
  std::ifstream file(name);
  if (!file) std::printf("WARNING: Can't open linear map file \"%s\"\n", name.c_str());
  // Stops at the end of the file or at the first text that is not a pair of numbers. A file that
  // could not be opened gives no pairs, so it ends up as the single default segment below.
  for (int64_t log2Length = 0, rise = 0; file >> log2Length >> rise;) {
    if (log2Length < 0 || log2Length > ToneMap::kMaxBits) {
      return reportFailure(ResultCode::InvalidValue, "%s: a segment is longer than any table", name.c_str());
    }
    // Each number is kept in 16 bits, and the rise has a sign there: one of 32768 or more is a fall, which a tone map
    // cannot code. Its stream would carry a steep climb instead.
    const auto signedRise = static_cast<int16_t>(static_cast<uint16_t>(rise));
    // For example, 40000 becomes -25536 and is refused.
    if (signedRise < 0) {
      return reportFailure(ResultCode::InvalidValue, "%s: segment %zu (%lld %lld) falls: its rise is %d in 16 bits",
                           name.c_str(), map.segments.size() + 1, static_cast<long long>(log2Length),
                           static_cast<long long>(rise), signedRise);
    }
    map.segments.push_back({static_cast<int>(log2Length), signedRise});
  }
  // A parameter set cannot carry an empty list; this one gives the same table of zeros.
  if (map.segments.empty()) map.segments.emplace_back();
  map.fillFromSegments();
  return ResultCode::Ok;
}

// Sets the depth before the file is read, because the lookup reader sizes its buffer by it. Old
// segments are dropped so that a repeated build does not append to them. For a map from the video,
// the table already derived stays as it is.
ResultCode completeToneMap(ToneMapConfig& config, int baseBitDepth) {
  ToneMap& map = config.m_cMap;
  map.bits = baseBitDepth;
  map.segments.clear();
  switch (config.m_eMode) {
    case ToneMapSource::LookupFile: return readLookupFile(config.m_cFile, map);
    case ToneMapSource::SegmentFile: return readToneMapSegments(config.m_cFile, map);
    default: return ResultCode::Ok;
  }
}

ToneMap getToneMap(const ToneMapConfig& config) {
  const bool hasTable = config.m_eMode != ToneMapSource::Off && config.m_eMode != ToneMapSource::SameAsLuma;
  ToneMap map = hasTable ? config.m_cMap : ToneMap{};
  // The number is carried over unchanged, so both enumerations have to number their modes alike.
  map.mode = static_cast<ToneMapMode>(config.m_eMode);
  return map;
}

}  // namespace

ResultCode LayerConfig::buildToneMaps(const LayerConfig& base) {
  const ToneMapSource luma = m_cLumaToneMap.m_eMode;
  const ToneMapSource chroma = m_cChromaToneMap.m_eMode;
  // Relies on the numeric order of the modes: SameAsLuma, the highest, is open to chroma alone.
  // Chroma cannot have a map while luma has none.
  if (luma < ToneMapSource::Off || luma > ToneMapSource::SegmentFile || chroma < ToneMapSource::Off ||
      chroma > ToneMapSource::SameAsLuma || (luma == ToneMapSource::Off && chroma != ToneMapSource::Off)) {
    return reportFailure(ResultCode::Failure, "layer %d: LumaToneMapMode %d and ChromaToneMapMode %d are not possible",
                         m_iLayerIndex, static_cast<int>(luma), static_cast<int>(chroma));
  }
  if (readsSourcesForToneMaps()) TRY(deriveToneMapsFromVideo(*this, base));
  TRY(completeToneMap(m_cLumaToneMap, base.m_cFormat.bitDepthLuma));
  return completeToneMap(m_cChromaToneMap, base.m_cFormat.bitDepthChroma);
}

ToneMapSet LayerConfig::getToneMaps() const {
  if (!hasBaseLayer()) return {};
  return {getToneMap(m_cLumaToneMap), getToneMap(m_cChromaToneMap)};
}

}  // namespace quarvel
