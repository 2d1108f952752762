#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "common/base/result_code.h"
#include "common/base/video_format.h"
#include "encoder/config/layer_config.h"
#include "encoder/config/sequence_format.h"

namespace quarvel {

inline constexpr int kNoIntraPeriod = -1;

enum class SearchMode { Full = 0, Spiral = 1, Log = 2, Fast = 3, Zonal = 4 };
enum class SearchFunc { Sad = 0, Sse = 1, Hadamard = 2, YuvSad = 3 };

struct MotionSearchParams {
  SearchMode m_eSearchMode = SearchMode::Full;
  SearchFunc m_eSearchFuncFullPel = SearchFunc::Sad;
  SearchFunc m_eSearchFuncSubPel = SearchFunc::Sad;
  int m_iSearchRange = 96;
  int m_iBiPredIter = 4;
  int m_iIterSearchRange = 8;

  // The vertical vector range that a level must allow for the search to reach its whole range, in quarter samples.
  int getVerticalMvRange() const { return 4 * m_iSearchRange; }

  ResultCode check() const;
};

struct LoopFilterParams {
  int m_iLoopFilterDisable = 0;
  int m_iLoopFilterAlphaC0Offset = 0;
  int m_iLoopFilterBetaOffset = 0;

  bool isDefault() const { return (m_iLoopFilterDisable | m_iLoopFilterAlphaC0Offset | m_iLoopFilterBetaOffset) == 0; }
  ResultCode check() const;
};

// The keys that only the single-layer AVC mode reads. Its video files and size are those of layer 0.
struct AvcConfig {
  int m_iSymbolMode = 1;
  int m_iFRExt = 1;
  double m_dBasisQP = 26;
  std::array<double, kQpLayers> m_adDeltaLayerQuant{};
  int m_iDPBSize = 1;
  int m_iNumRefFrames = 1;
  int m_iLog2MaxFrameNum = 4;
  int m_iLog2MaxPocLsb = 4;
  std::string m_cSequenceFormatString = "A0*n{P0}";
  int m_iMaxRefIdxActiveBL0 = 1;
  int m_iMaxRefIdxActiveBL1 = 1;
  int m_iMaxRefIdxActiveP = 1;

  ResultCode check() const;
};

// Options that the check copies into every layer, whichever files are read after them.
struct RefinementOverrides {
  struct ZeroWeights {
    int block = 0;
    int coefficient = 0;
  };

  std::optional<double> enhRef;
  std::optional<ZeroWeights> zeroWeights;
  std::optional<int> fgsEncStructure;
};

// Every coding parameter of a run: filled by the reader, completed by check(), then only read.
// The initial values are the defaults of the main file's keys.
struct EncoderConfig {
  // The sequence.
  double m_dFrameRate = 60;
  double m_dMaxDelay = 1200;  // milliseconds
  int m_iFramesToBeEncoded = 1;
  int m_iGOPSize = 1;
  int m_iIntraPeriod = kNoIntraPeriod;
  int m_iNumberReferenceFrames = 1;
  int m_iBaseLayerMode = 3;
  bool m_bAVCMode = false;
  AvcConfig m_cAvc;
  int m_iNumLayers = 1;  // 0 in AVC mode
  std::array<LayerConfig, kMaxLayers> m_acLayerConfig;

  // Coding tools.
  MotionSearchParams m_cMotionSearchParams;
  LoopFilterParams m_cLoopFilterParams;
  bool m_bWeightedPrediction = false;
  int m_iWeightedBiprediction = 0;  // weighted_bipred_idc
  bool m_bLARDO = false;
  bool m_bConstrainedIntraUpsampling = false;

  // Reduced-complexity tools: 0 off, 1 in enhancement layers, 2 in all layers.
  int m_iRCDOBlockSizes = 0;
  int m_iRCDOMotionCompensationY = 0;
  int m_iRCDOMotionCompensationC = 0;
  int m_iRCDODeblocking = 0;
  int m_i4TapMotionCompensationY = 0;

  // Quality scalability.
  bool m_bCgsSnrRefinement = false;
  int m_iEncodeKeyPictures = 0;  // 0 with progressive refinement, 1 also with MGS, 2 always
  int m_iMGSControl = 0;         // the highest quality serves 1 for motion search, 2 also for compensation
  int m_iMGSKeyPicMotRef = 1;
  bool m_bCycleAlignedFragments = false;
  RefinementOverrides m_cRefinementOverrides;

  // High-level syntax.
  bool m_bPreAndSuffixUnitEnable = true;
  bool m_bMMCOBaseEnable = true;
  bool m_bNonRequiredEnable = false;
  bool m_bNestingSEI = false;
  bool m_bSceneInfo = false;
  bool m_bTLNestingFlag = false;
  bool m_bTLPicIdxEnable = false;

  // Derived by the check.
  int m_iLog2GopSize = 0;
  int m_iIntraPeriodInGops = kNoIntraPeriod;  // the groups of pictures between two that end in an intra picture

  const LayerConfig& getLayer(int index) const { return m_acLayerConfig[index]; }
  LayerConfig& getLayer(int index) { return m_acLayerConfig[index]; }

  // The layers that have video files: in AVC mode that is layer 0.
  // Within the records also before the check, as a refused run has them.
  std::span<const LayerConfig> getLayers() const {
    return std::span(m_acLayerConfig).first(m_bAVCMode ? 1 : std::clamp(m_iNumLayers, 0, kMaxLayers));
  }

  // Prints the first fault that it finds, or sets the derived values.
  ResultCode check();
  // Completes the check with the tone maps, which may read the source videos.
  ResultCode buildToneMaps();
};

}  // namespace quarvel
