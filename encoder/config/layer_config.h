#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/base/result_code.h"
#include "common/base/video_format.h"
#include "common/interlayer/resize_parameters.h"
#include "common/syntax/slice_header_syntax.h"
#include "common/syntax/tone_map.h"

namespace quarvel {

inline constexpr int kMaxGopStages = 6;
inline constexpr int kMaxFgsLayers = 3;
inline constexpr int kMaxZeroWeight = 32;
inline constexpr int kMaxRegions = 8;

enum class InterLayerPred { Off = 0, Always = 1, Adaptive = 2, IntraBaseOnly = 3 };
enum class PaffMode { Frames = 0, Fields = 1, Adaptive = 2 };
enum class MotionInfoMode { Off = 0, Read = 1, Write = 2 };
enum class FgsRateFileMode { Off = 0, Analyse = 1, Encode = 2 };
enum class SipAnalysisMode { Off = 0, KeepPrediction = 1, ForbidPrediction = 2 };
enum class ToneMapSource { Off = 0, Video = 1, LookupFile = 2, SegmentFile = 3, SameAsLuma = 4 };

// Where the upsampled base layer lies in a layer (extended spatial scalability), in luma samples.
struct EssConfig {
  int m_iExtendedSpatialScalability = 0;  // 0 the whole picture, 1 one window, 2 a window for each picture
  std::string m_cPicParamFile = "ess.dat";
  int m_iOutWidth = 0;  // without UseESS, the check makes the window the whole picture
  int m_iOutHeight = 0;
  int m_iPosX = 0;
  int m_iPosY = 0;
  int m_iChromaPhaseX = -1;
  int m_iChromaPhaseY = 0;
  int m_iBaseChromaPhaseX = -1;
  int m_iBaseChromaPhaseY = 0;
  // With a window for each picture: those of the crop file, up to its first line that gives none.
  std::vector<CropWindow> m_acPictureWindows;

  // Derived. Any ratio but 1 and 2 also turns m_iExtendedSpatialScalability on.
  bool m_bCrop = false;               // the layer's file asked for a window
  int m_iSpatialScalabilityType = 0;  // 0 same size, 1 dyadic, 3 any other ratio

  // The window that the configuration gives; with a window for each picture, the file's take its place.
  CropWindow getWindow() const;
};

// The tone map of luma or of chroma.
struct ToneMapConfig {
  ToneMapSource m_eMode = ToneMapSource::Video;
  std::string m_cFile;

  // Filled by LayerConfig::buildToneMaps.
  ToneMap m_cMap;
};

struct SliceGroupConfig {
  int m_iNumSlicGrpMns1 = 0;
  int m_iSlcGrpMapType = 2;
  bool m_bSlcGrpChgDrFlag = false;
  int m_iSlcGrpChgRtMus1 = 85;
  std::string m_cSlcGrpCfgFileNm = "sgcfg.cfg";

  // From the slice-group file.
  std::vector<int> m_aiRunLengthMinus1;  // map type 0: one for each group
  std::vector<int> m_aiTopLeft;          // map type 2: one for each group but the last
  std::vector<int> m_aiBottomRight;
  std::vector<int> m_aiSliceGroupId;  // map type 6: one for each macroblock of a frame
};

struct RegionOfInterest {
  int id = 0;
  int sliceGroup = 0;
  int scalableLayer = 0;
};

// One rectangle of an interactive-region division, in macroblocks.
struct IroiSlice {
  int width = 0;
  int height = 0;
  int firstMb = 0;
  int lastMb = 0;
};

// The division of a picture into a grid of slices, numbered column by column. Empty when not in use.
struct IroiDivision {
  int m_iType = 0;  // 0 for columns of equal width, else 1
  std::vector<IroiSlice> m_acSlices;

  bool isUsed() const { return !m_acSlices.empty(); }
};

// The coding parameters of one layer. The initial values are the defaults of the layer file's keys.
struct LayerConfig {
  // Video.
  VideoFormat m_cFormat{176, 352};
  double m_dFrameRateIn = 30;
  double m_dFrameRateOut = 30;
  std::string m_cInputFile = "test.yuv";
  std::string m_cReconFile = "rec.yuv";

  // Coding tools.
  bool m_bMbAff = false;
  PaffMode m_ePaff = PaffMode::Frames;
  bool m_bCabac = true;
  int m_iFRExt = 0;  // 1 adds the 8x8 transform, 2 also the scaling matrices
  int m_iClosedLoop = 0;
  int m_iLowComplexityMbMode = 0;
  bool m_bForceReOrdering = false;
  int m_iIDRPeriod = 0;
  MotionInfoMode m_eMotionInfoMode = MotionInfoMode::Off;
  std::string m_cMotionInfoFile = "test.mot";

  // Quantisation.
  double m_dQP = 32;
  int m_iMaxDeltaQP = 1;
  double m_dMeQPLP = -1;  // the check replaces -1 by m_dQP
  std::array<double, kMaxGopStages> m_adMeQP{32, 32, 32, 32, 32, 32};
  bool m_bExplicitQPCascading = false;
  std::array<double, kMaxGopStages + 1> m_adDQP4TLevel{};

  // Inter-layer prediction.
  InterLayerPred m_eInterLayerPred = InterLayerPred::Off;
  int m_iBaseLayerId = kNoBaseLayer;  // the reader gives every layer but the first a base
  int m_iBaseQuality = kMaxFgsLayers;
  bool m_bUseSmoothedRef = true;
  bool m_bAvcRewrite = false;
  bool m_bAvcAdaptiveRewrite = false;
  EssConfig m_cEss;
  ToneMapConfig m_cLumaToneMap{.m_cFile = "luma.map"};
  ToneMapConfig m_cChromaToneMap{.m_cFile = "chroma.map"};

  // Selective inter-layer prediction.
  SipAnalysisMode m_eSipAnalysisMode = SipAnalysisMode::Off;
  std::string m_cSipAnalysisFile;
  std::string m_cEncSIPFile;  // empty when not given

  // Slices and error resilience.
  int m_iSliceMode = 0;
  int m_iSliceArgument = 50;
  SliceGroupConfig m_cSliceGroups;
  int m_iNumROI = 0;
  std::string m_cROICfgFileNm = "roicfg.cfg";
  std::vector<RegionOfInterest> m_acRegions;
  bool m_bUseRedundantSlc = false;
  int m_iPLR = 0;

  // Progressive refinement.
  double m_dNumFGSLayers = 0;
  int m_iFGSMotion = 0;
  double m_dEnhRefME = 0;
  int m_iWeightZeroBlock = 0;
  int m_iWeightZeroCoeff = 0;
  int m_iFgsEncStructure = 1;
  int m_iFGSVectorMode = 0;
  int m_iFGSGroupingSize = 1;
  std::array<int, 16> m_aiFGSVector{};
  FgsRateFileMode m_eFgsRateFileMode = FgsRateFileMode::Off;
  std::string m_cFgsRateFile;
  double m_dFgsTargetRate = 0;  // kbit/s
  bool m_bInterLayerRateGiven = false;
  double m_dInterLayerRate = 0;  // kbit/s

  int m_iLayerIndex = 0;  // set by the reader

  // Derived by the check.
  int m_iDependencyId = 0;
  int m_iQualityLevel = 0;
  int m_iBaseDependencyId = -1;  // these two only with CgsSnrRefinement
  int m_iBaseQualityLevel = 0;
  bool m_bConstrainedIntraPred = false;  // the layer is another's base, or "-bcip" was given
  int m_iFrameRateShift = 0;             // log2(FrameRate / FrameRateIn)
  int m_iOutputRateStages = 0;           // log2(FrameRateIn / FrameRateOut)
  int m_iGopStages = 0;                  // log2 of the layer's input frames in a group of pictures
  int m_iFrameDelay = 0;                 // MaxDelay in the layer's input frames
  IroiDivision m_cIroi;

  bool hasBaseLayer() const { return m_iBaseLayerId != kNoBaseLayer; }
  // What InterLayerPred comes to once the analysis of selective inter-layer prediction has had its say.
  InterLayerPred getInterLayerPred() const;
  bool isInterlaced() const { return m_bMbAff || m_ePaff != PaffMode::Frames; }
  bool isClosedLoop() const { return m_iClosedLoop == 2; }  // 0 and 1 mean the same
  bool isIdrFrame(int frameIndex) const { return m_iIDRPeriod != 0 ? frameIndex % m_iIDRPeriod == 0 : frameIndex == 0; }
  bool hasRefinement() const { return m_dNumFGSLayers > 0; }
  // For the check: a target rate decides on the number of refinement layers only afterwards.
  bool mayHaveRefinement() const { return hasRefinement() || m_eFgsRateFileMode == FgsRateFileMode::Encode; }

  // Both bring their values into range.
  void setEnhRefME(double share);
  void setZeroWeights(int block, int coefficient);

  // Checks what does not depend on other layers, but for the sizes that a frame too large for every level is
  // offered: none below the `base` layer's, where BaseLayerId names a layer below this one.
  ResultCode check(const VideoFormat* base);

  // Checks the layer against its base and classifies the ratio of their sizes.
  ResultCode checkAgainstBase(const LayerConfig& base);

  // Fills the two tone maps from the source videos or from their files.
  ResultCode buildToneMaps(const LayerConfig& base);
  // True when that reads this layer's source video and its base layer's.
  bool readsSourcesForToneMaps() const {
    return hasBaseLayer() &&
           (m_cLumaToneMap.m_eMode == ToneMapSource::Video || m_cChromaToneMap.m_eMode == ToneMapSource::Video);
  }
  // As a parameter set carries them.
  ToneMapSet getToneMaps() const;
};

}  // namespace quarvel
