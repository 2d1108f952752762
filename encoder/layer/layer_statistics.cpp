/*
 * Collects the bits one layer spends and the quality it reaches, and prints status lines. Lines
 * pile up while a picture is coded; finishPicture measures the picture, adds its PSNR to the
 * running sums, then prints and empties the pile. Bits of parameter sets and lower layers travel
 * upward through two counters, which are zeroed when taken so that nothing is charged twice.
 */
#include "encoder/layer/layer_statistics.h"

#include <cmath>
#include <cstdio>

namespace quarvel {
namespace {

constexpr double kLosslessPsnr = 99.99;

// Compares the signal energy at peak level with the summed squared error of each plane. With a
// peak of 255 and a mean squared error of 1 this gives 10 * log10(65025), about 48.13 dB. An error
// of zero would divide by zero, so it takes the fixed lossless value.
Psnr measurePsnr(const Picture& reconstruction, const Picture& source) {
  const VideoFormat& format = source.getFormat();
  const std::array<double, kPlanes> errors = reconstruction.getSquaredErrors(source.getPlanes());
  Psnr psnr{};
  for (int plane = 0; plane < kPlanes; ++plane) {
    const double peak = format.maxSample(plane);
    const double peakEnergy = peak * peak * format.planeWidth(plane) * format.planeHeight(plane);
    psnr[plane] = errors[plane] > 0 ? 10 * std::log10(peakEnergy / errors[plane]) : kLosslessPsnr;
  }
  return psnr;
}

void printLine(const StatusLine& line, const Psnr* psnr) {
  std::printf("%2s %5d: %2s   T%1d L%1d Q%1d   QP%3d", line.opensAccessUnit ? "AU" : "  ", line.poc, line.type.c_str(),
              line.temporalLevel, line.dependencyId, line.qualityLevel, line.qp);
  if (psnr) {
    std::printf("   Y%8.4f  U%8.4f  V%8.4f  ", (*psnr)[kLuma], (*psnr)[kCb], (*psnr)[kCr]);
  } else {
    // As wide as the three PSNR columns above, 3 + 9 + 2 + 9 + 2 + 9 + 2 characters, so the bit
    // counts stay aligned.
    std::printf("%36s", "");
  }
  std::printf("%8d bit\n", line.bits);
}

}  // namespace

StatusLine StatusLine::of(const SliceHeader& header, int bits) {
  const char letter = header.isB() ? 'B' : header.isP() ? 'P' : 'I';
  return {.opensAccessUnit = !header.hasBaseLayer(),
          .poc = header.getPoc(),
          .type = {letter, header.use_base_prediction_flag ? 'K' : ' '},
          .temporalLevel = header.temporal_level,
          .dependencyId = header.dependency_id,
          .qualityLevel = header.quality_level,
          .qp = header.getSliceQp(),
          .bits = bits};
}

void LayerStatistics::addParameterSetBits(int bits) {
  m_iPendingBaseBits += bits;
  m_iLayerBits += bits;
}

void LayerStatistics::addBits(int temporalLevel, int qualityLevel, int bits) {
  m_aaiBits[temporalLevel][qualityLevel] += bits;
}

// The bits go to both counters: one feeds this layer's own rate line, the other hands them on to
// the next layer up.
void LayerStatistics::takeBaseLayerBits(LayerStatistics& base) {
  const int64_t bits = std::exchange(base.m_iLayerBits, 0);
  m_iPendingBaseBits += bits;
  m_iLayerBits += bits;
}

void LayerStatistics::finishPicture(const LayerPicture& picture) {
  const Psnr psnr = measurePsnr(picture.get(picture.getBestStore()), picture.source);
  // A picture counts for its own temporal level and those above it, so entry n already covers
  // levels 0 to n and getMeanPsnr needs no further summing.
  for (int level = picture.temporalLevel; level < kTemporalLevels; ++level) {
    ++m_aiPicturesPerLevel[level];
    for (int plane = 0; plane < kPlanes; ++plane) m_adPsnrSums[level][plane] += psnr[plane];
  }
  printPictureLines(psnr);
}

// Only the last line of a picture shows its quality.
void LayerStatistics::printPictureLines(const Psnr& psnr) {
  for (const StatusLine& line : m_acLines) printLine(line, &line == &m_acLines.back() ? &psnr : nullptr);
  m_acLines.clear();
}

Psnr LayerStatistics::getMeanPsnr(int temporalLevel) const {
  Psnr mean = m_adPsnrSums[temporalLevel];
  for (double& value : mean) value /= m_aiPicturesPerLevel[temporalLevel];
  return mean;
}

}  // namespace quarvel
