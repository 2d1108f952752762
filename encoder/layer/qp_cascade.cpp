#include "encoder/layer/qp_cascade.h"

#include <algorithm>
#include <cmath>

namespace quarvel {
namespace {

// The assumed shares of macroblocks that are predicted from one side (each) and from both.
constexpr double kOneSidedShare = 0.2;
constexpr double kTwoSidedShare = 0.6;

// What such predictions add to the norm of a reference: sqrt(2) - 1 and sqrt(3/2) - 1.
constexpr double kOneSidedGain = 0.41421356237309515;
constexpr double kTwoSidedGain = 0.22474487139158894;

// The norms of the predicted picture itself: sqrt(1/2) and sqrt(23/32).
constexpr double kOneSidedNorm = 0.7071067811865476;
constexpr double kTwoSidedNorm = 0.8477912478906585;

constexpr int kSmallWidthInMbs = 11;
constexpr double kMaxLambdaQp = 52;

// The mean factor of the even ones among pictures 0 to `last` of one stage.
double getReferenceFactor(int last) {
  if (last == 0) return 1;
  double sum = 0;
  for (int index = 0; index <= last; index += 2) {
    const bool inner = index > 0 && index + 1 < last;
    sum += kOneSidedShare * kOneSidedGain + (inner ? kTwoSidedShare : kTwoSidedShare / 2) * kTwoSidedGain + 1;
  }
  const int count = last / 2 + 1;
  return sum / count;
}

double getPredictedFactor(const LayerSettings& settings) {
  if (settings.index == 0 && settings.layer.m_cFormat.widthInMbs() <= kSmallWidthInMbs) return 1;
  return (kTwoSidedNorm - 1) * kTwoSidedShare + (kOneSidedNorm - 1) * 2 * kOneSidedShare + 1;
}

// Stage 0 splits off the highest temporal level. Position 0 carries the product of the stages so far.
void computeLevelScaleFactors(const LayerSettings& settings, PictureGroup& group, int stage) {
  const int last = group.getLastPosition() >> stage;
  const double base = group[0].scaleFactor;
  const std::array<double, 2> byParity = {base * getReferenceFactor(last), base * getPredictedFactor(settings)};
  for (int index = 0; index <= last; ++index) group[index << stage].scaleFactor = byParity[index & 1];
}

Quantization cascade(const LayerConfig& layer, const LayerPicture& picture, double baseQp) {
  const double qp = layer.m_bExplicitQPCascading ? baseQp + layer.m_adDQP4TLevel[picture.temporalLevel]
                                                 : baseQp - 6 * std::log10(picture.scaleFactor) / std::log10(2.0);
  const int extraBits = layer.m_cFormat.bitDepthLuma - kMinBitDepth;
  return {.qp = static_cast<int>(std::clamp<double>(std::floor(qp + 0.5), 0, kMaxQp)),
          .lambda = 0.85 * std::pow(2.0, std::min(qp, kMaxLambdaQp) / 3 + 2 * extraBits - 4)};
}

void apply(PictureContext& context, Quantization quantization) {
  context.header.setSliceQp(quantization.qp);
  context.lambda = quantization.lambda;
}

}  // namespace

void computeScaleFactors(const LayerSettings& settings, PictureGroup& group) {
  for (int position = 0; position <= group.getLastPosition(); ++position) group[position].scaleFactor = 1;
  for (int stage = 0; stage < settings.layer.m_iGopStages; ++stage) computeLevelScaleFactors(settings, group, stage);
}

Quantization getEstimationQuantization(const LayerConfig& layer, const LayerPicture& picture) {
  // MeQP0 is for the highest temporal level.
  return cascade(layer, picture,
                 picture.isKey() ? layer.m_dMeQPLP : layer.m_adMeQP[layer.m_iGopStages - picture.temporalLevel]);
}

Quantization getResidualQuantization(const LayerConfig& layer, const LayerPicture& picture) {
  return cascade(layer, picture, layer.m_dQP);
}

void setEstimationQp(PictureContext& context, const LayerConfig& layer) {
  apply(context, getEstimationQuantization(layer, context.picture));
}

void setPictureQp(PictureContext& context, const LayerConfig& layer) {
  apply(context, getResidualQuantization(layer, context.picture));
}

void setKeyPictureQp(PictureContext& context, const LayerConfig& layer) {
  apply(context, {.qp = getResidualQuantization(layer, context.picture).qp,
                  .lambda = getEstimationQuantization(layer, context.picture).lambda});
}

}  // namespace quarvel
