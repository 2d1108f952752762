/*
 * Turns a target rate into bit budgets for pictures, using a file with the sizes from an analysis
 * run. The sizes are summed over the file to find how many refinement layers the target reaches
 * into and by what ratio to scale them; each picture's own line then gives its share. Rounding
 * remainders and over- or underspending pass from picture to picture, so the pictures must be
 * started and finished in file order. An analysis run takes the opposite path and writes the
 * lines.
 */
#include "encoder/refinement/refinement_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/base/report.h"

namespace quarvel {
namespace {

// Keeps sums and products of hostile numbers far from overflow.
constexpr int64_t kMostBits = int64_t{1} << 40;

// Numbers that are missing or do not parse count as 0.
RateLine parseLine(const std::string& text) {
  // After a failed read the stream stays failed, so the rest of the line is 0 too, and negative
  // numbers are raised to 0. "500 -3 40 x 9" gives base 500, a first layer with data 0 and total
  // 40, and zeros after it.
  std::istringstream stream(text);
  const auto next = [&] {
    int32_t value = 0;
    return stream >> value ? int64_t{std::max(value, 0)} : 0;
  };
  RateLine line = {.base = next()};
  // Braces evaluate from left to right, which makes the first number the data and the second the
  // total.
  for (LayerBits& layer : line.layers) layer = {next(), next()};
  return line;
}

ResultCode readLines(const std::string& fileName, std::vector<RateLine>& lines) {
  std::ifstream file(fileName);
  if (!file) {
    std::fprintf(stderr, "Error: FGS failed '%s' couldn't be Opened\n", fileName.c_str());
    return ResultCode::Failure;
  }
  // Text after the last line end is no line.
  for (std::string text; std::getline(file, text) && !file.eof();) lines.push_back(parseLine(text));
  if (lines.empty()) return reportFailure(ResultCode::Failure, "rate file '%s' is empty", fileName.c_str());
  return ResultCode::Ok;
}

double bitsUpTo(const RateLine& line, double layers) {
  // A fractional layer count takes part of the last layer. With base 1000 and layers of 400 and
  // 600, 1.5 layers make 1000 + 400 + 300 = 1700.
  double bits = static_cast<double>(line.base);
  for (int i = 0; i < kMaxFgsLayers; ++i)
    bits += std::clamp(layers - i, 0.0, 1.0) * static_cast<double>(line.layers[i].total);
  return bits;
}

RateLine sumOf(std::span<const RateLine> lines) {
  // Only the base and the totals are summed; the data counts stay 0.
  RateLine sum;
  for (const RateLine& line : lines) {
    sum.base += line.base;
    for (int i = 0; i < kMaxFgsLayers; ++i) sum.layers[i].total += line.layers[i].total;
  }
  return sum;
}

// The comparison is also false for NaN, which becomes 0, and infinity is capped, so the conversion
// to an integer is defined.
int64_t wholeBits(double bits) { return bits > 0 ? static_cast<int64_t>(std::min(bits, double{kMostBits})) : 0; }

}  // namespace

ResultCode RateBudget::init(std::span<const RateLine> lines, double kilobitsPerSecond, const LayerConfig& layer) {
  const RateLine sum = sumOf(lines);
  // Each line stands for one picture: 300 lines at 30 pictures a second last 10 seconds, and 512
  // kbit/s then make a target of 5120000 bits.
  const double seconds = static_cast<double>(lines.size()) / layer.m_dFrameRateOut;
  const int64_t target = wholeBits(seconds * kilobitsPerSecond * 1000 + 0.5);
  const double available = bitsUpTo(sum, kMaxFgsLayers);
  if (target == 0 || available == 0)
    return reportFailure(ResultCode::Failure, "layer %d: no bits to share out by '%s'", layer.m_iLayerIndex,
                         layer.m_cFgsRateFile.c_str());

  // The target is above 0 here, so the base is as well and the division is defined. The layer
  // count stays 0.
  if (target <= sum.base) {
    m_pcWarning = "overflow (only base layer coded)";
    m_dRatio = static_cast<double>(target) / static_cast<double>(sum.base);
  } else if (static_cast<double>(target) >= available) {
    m_pcWarning = "underflow (code as much as possible)";
    m_dLayers = kMaxFgsLayers;
    // The ratio is at least 1 here, and the layers counted end at the first one without bits.
    m_dRatio = static_cast<double>(target) / available;
    while (m_iLayerCount < kMaxFgsLayers && sum.layers[m_iLayerCount].total != 0) ++m_iLayerCount;
  } else {
    // The target is below the sum of everything, so the loop stops inside the array, at a layer
    // that has bits. With base 1000, layers of 400 and 600 and a target of 1700, the rest is 700,
    // then 300 after one whole layer: 1.5 layers, and a count of 2.
    int64_t rest = target - sum.base;
    int whole = 0;
    for (; rest >= sum.layers[whole].total; ++whole) rest -= sum.layers[whole].total;
    m_dLayers = whole + static_cast<double>(rest) / static_cast<double>(sum.layers[whole].total);
    m_iLayerCount = whole + 1;
  }
  return ResultCode::Ok;
}

void RateBudget::startPicture(const RateLine& line, int64_t baseBits) {
  constexpr double kRoundingGuard = 0.0000001;
  // The guard keeps a sum that falls just short of a whole number from losing a bit. The fraction
  // goes on to the next picture.
  const double share = bitsUpTo(line, m_dLayers) * m_dRatio + m_dCarry + kRoundingGuard;
  m_dCarry = share - std::floor(share);
  // A positive balance is debt. A share of 1700 with 1000 base bits and a debt of 50 leaves 650;
  // had the base taken 1900, nothing would be left and the debt would become 250.
  const int64_t left = wholeBits(share) - baseBits - m_iBalance;
  m_iBitsLeft = std::max<int64_t>(left, 0);
  m_iBalance = m_iBitsLeft - left;
  m_iOverhead = line.getOverhead();
}

void RateBudget::finishPicture() {
  // Unspent bits turn into credit, and a negative remainder into debt: 30 left over lower the
  // balance by 30, 20 overspent raise it by 20.
  m_iBalance -= m_iBitsLeft;
  m_iBitsLeft = 0;
}

ResultCode deriveRefinementLayers(EncoderConfig& config) {
  for (int index = 0; index < config.m_iNumLayers && !config.m_bAVCMode; ++index) {
    LayerConfig& layer = config.getLayer(index);
    if (layer.m_eFgsRateFileMode != FgsRateFileMode::Encode) continue;
    std::vector<RateLine> lines;
    TRY(readLines(layer.m_cFgsRateFile, lines));
    // This budget serves only for its layer count; RefinementRate::open reads the file again for
    // the budgets that pictures draw on.
    RateBudget budget;
    TRY(budget.init(lines, layer.m_dFgsTargetRate, layer));
    layer.m_dNumFGSLayers = budget.getLayerCount();
  }
  return ResultCode::Ok;
}

ResultCode RefinementRate::open(const LayerConfig& layer) {
  m_cFileName = layer.m_cFgsRateFile;
  const bool hasTarget = layer.m_eFgsRateFileMode == FgsRateFileMode::Encode;
  if (hasTarget || layer.m_bInterLayerRateGiven) {
    // Both budgets are worked out from the same lines, which is why one line index serves them.
    TRY(readLines(m_cFileName, m_acLines));
    if (hasTarget) TRY(m_cBudget.emplace().init(m_acLines, layer.m_dFgsTargetRate, layer));
    if (layer.m_bInterLayerRateGiven)
      TRY(m_cInterLayerBudget.emplace().init(m_acLines, layer.m_dInterLayerRate, layer));
    for (const RateBudget* budget : {getBudget(), getInterLayerBudget()})
      if (budget && budget->getWarning())
        std::printf("Warning: Layer %d bitrate %s\n", layer.m_iLayerIndex, budget->getWarning());
  } else if (writesAnalysis(layer)) {
    if (m_cAnalysis.open(m_cFileName, RawFile::Mode::Create) != ResultCode::Ok) {
      return reportFailure(ResultCode::Failure, kCreateFailure, m_cFileName.c_str());
    }
  }
  return ResultCode::Ok;
}

ResultCode RefinementRate::startPicture(int64_t baseBits, RateLine& line) {
  // Without a rate file to read, `line` keeps what the caller put in it.
  if (m_acLines.empty()) return ResultCode::Ok;
  if (m_uiNextLine == m_acLines.size())
    return reportFailure(ResultCode::Failure, "rate file '%s' covers too few pictures", m_cFileName.c_str());
  line = m_acLines[m_uiNextLine++];
  for (RateBudget* budget : {getBudget(), getInterLayerBudget()})
    if (budget) budget->startPicture(line, baseBits);
  return ResultCode::Ok;
}

void RefinementRate::finishPicture() {
  for (RateBudget* budget : {getBudget(), getInterLayerBudget()})
    if (budget) budget->finishPicture();
}

ResultCode RefinementRate::writeLine(int64_t baseBits, std::span<const LayerBits> layers) {
  if (!m_cAnalysis.isOpen()) return ResultCode::Ok;
  // The order is the one parseLine expects: base, then data and total for each layer. Layers left
  // out read back as 0.
  std::string line = std::to_string(baseBits);
  for (const LayerBits& layer : layers) line += '\t' + std::to_string(layer.data) + '\t' + std::to_string(layer.total);
  // The line end is essential, since readLines ignores text that lacks it.
  line += '\n';
  return m_cAnalysis.write({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
}

}  // namespace quarvel
