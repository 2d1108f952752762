// Decodes a byte stream in memory. The input's first byte is the concealment mode, so any stream that begins with
// a four-byte start code is an input as it stands.

#include "decoder/app/decoder_application.h"
#include "decoder/layer_structure_analyzer.h"

namespace quarvel {
namespace {

// Larger pictures rightly take more time and memory than a fuzzer allows.
constexpr int kLargestFrameInMbs = 400;

// Reads every sample, so that the sanitizers see whether it is there.
class CheckingSink : public PictureSink {
 public:
  ResultCode putPicture(const OutputPicture& picture) override {
    for (int plane = 0; plane < kPlanes; ++plane) {
      for (int y = 0; y < picture.format.planeHeight(plane); ++y) {
        const Sample* row = picture.planes[plane].row(y);
        m_acRow.assign(row, row + picture.format.planeWidth(plane));
      }
    }
    return ResultCode::Ok;
  }

 private:
  std::vector<Sample> m_acRow;
};

bool isOversizeSps(ByteRange bytes) {
  NalUnit unit;
  if (readNalUnit(bytes, unit) != ResultCode::Ok || unit.header.nal_unit_type != NalUnitType::Sps) return false;
  BitReadBuffer bits = unit.getBits();
  HeaderSyntaxReader reader(bits);
  SeqParameterSet sps;
  return sps.read(reader) == ResultCode::Ok && sps.getFrameSizeInMbs() > kLargestFrameInMbs;
}

void fuzzDecoder(ConcealmentMode concealment, ByteRange stream) {
  AnnexBReader scanner(stream);
  LayerStructureAnalyzer analyzer;
  for (ByteRange unit; scanner.extractNalUnit(unit) == ResultCode::Ok && !unit.empty();) {
    if (isOversizeSps(unit)) return;
    UnitDescription description;
    static_cast<void>(analyzer.analyse(unit, description));
  }

  CheckingSink sink;
  AnnexBReader reader(stream);
  static_cast<void>(DecoderApplication(reader, sink, concealment).decode());
}

}  // namespace
}  // namespace quarvel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0) quarvel::fuzzDecoder(static_cast<quarvel::ConcealmentMode>(data[0] % 4), {data + 1, size - 1});
  return 0;
}
