#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/end_to_end/workspace.h"
#include "tests/support/video/test_video.h"

namespace quarvel {

class PictureSink;

// One run of the encoder. Keys are written "GOPSize=2 IntraPeriod=4", and a later one replaces an earlier one.
// Unless they say otherwise, a layer is 64x64 at QP 30, and 11 frames are coded in groups of 4 with a fast search.
struct Row {
  std::string name;
  std::vector<std::string> layers = {""};
  std::string main = "";
  std::string options = "";
  std::map<std::string, Bytes> files = {};
  TestVideo video = {};  // the keys give each layer's size, depth, rate and length
};

inline void PrintTo(const Row& row, std::ostream* stream) { *stream << row.name; }

// Layers that predict from the one below: of twice the default size, and of the default size at a lower QP.
inline const std::string kDyadic = "InterLayerPred=2 SourceWidth=128 SourceHeight=128 ";
inline const std::string kFiner = "InterLayerPred=2 QP=24 ";

// The main keys of the single-layer mode.
std::string avcMode(const std::string& format = "A0*n{P0}", const std::string& keys = "");

// A workspace with the configuration and the source videos of a row.
class Encoding : public Workspace {
 public:
  explicit Encoding(const Row& row);

  // The encoder's command line, for a shell command around it.
  std::string getCommand(const std::string& options = "") const;
  Outcome tryEncode(const std::string& options = "") const { return run(getCommand(options)); }
  // Fails the test unless the encoder succeeds, and gives the stream.
  Bytes encode(const std::string& options = "") const;

  int getTop() const { return static_cast<int>(m_acLayers.size()) - 1; }
  // A key that the row leaves out counts as 0.
  double getMainKey(const std::string& key) const { return getNumber(m_cMain, key); }
  double getLayerKey(int layer, const std::string& key) const { return getNumber(m_acLayers[layer], key); }
  VideoFormat getFormat(int layer) const;

  // The layer's video at its input rate, for a test that wants to change it.
  TestVideo getVideo(int layer) const;
  void writeSource(int layer, const TestVideo& video) const;

  Bytes getRecon(int layer) const { return read("recon" + std::to_string(layer) + ".yuv"); }
  // Of a video at the layer's output rate, against the source.
  double getPsnr(const Bytes& video, int layer) const;

 private:
  using Keys = std::map<std::string, std::string>;

  static Keys parseKeys(const std::string& text);
  static double getNumber(const Keys& keys, const std::string& key);
  void writeKeys(const std::string& name, const Keys& keys, const std::string& moreLines = "") const;

  Row m_cRow;
  Keys m_cMain;
  std::vector<Keys> m_acLayers;
};

// Every layer that the stream can be cut to decodes to its reconstruction, and a standard base layer does so in ffmpeg.
void expectRoundTrip(const Encoding& encoding, const Bytes& stream);

// Decodes the stream in this process without concealment, which must succeed, and hands every picture to `sink`, which
// may look at its macroblock records. The status lines are not printed.
void decodeInto(const Bytes& stream, PictureSink& sink);

// Add rows with INSTANTIATE_TEST_SUITE_P(Topic, RoundTrip, testing::ValuesIn(rows), testing::PrintToStringParamName()).
class RoundTrip : public testing::TestWithParam<Row> {};

}  // namespace quarvel
