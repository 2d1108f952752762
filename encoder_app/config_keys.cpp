/*
 * Ties the key names of the configuration files to the fields that they set. A table entry is a
 * name with the address of a field, so a table is usable only while the records behind it live,
 * and setting a value through an entry writes straight into them. The tables list their keys in an
 * order that does not depend on the values in the records; the configuration reader needs this,
 * because it walks the table of a configuration and that of a default record in step to reset the
 * fields.
 */
#include "encoder_app/config_keys.h"

namespace quarvel {
namespace {

// One key for each element, with its index between the two parts of the name.
template <class Array>
void addNumbered(ParamTable& table, const std::string& prefix, Array& fields, const std::string& suffix = "") {
  // The name is built from prefix, index and suffix: "DeltaLayer", 0 and "Quant" give
  // DeltaLayer0Quant, and without a suffix "MeQP" and 1 give MeQP1. Numbers start at 0 and end
  // with the size of the array, so a higher number in a file is an unknown key.
  for (size_t index = 0; index < fields.size(); index++) {
    // The entry points into the array itself, which therefore must not move its elements while the
    // table is in use.
    table.push_back({prefix + std::to_string(index) + suffix, &fields[index]});
  }
}

}  // namespace

// Collects the keys of the main file. LayerCfg is not among them: the reader gathers those lines
// itself, since they may occur several times and a field would hold just the last. A name must
// stand here once, as the lookup takes the first entry that matches. The keys that lead into
// `values` are for the caller to pass on; in AVC mode it copies the source, reconstruction and
// format into layer 0.
ParamTable mainKeys(EncoderConfig& config, MainFileValues& values) {
  // References, because the entries take addresses inside the configuration; those of local copies
  // would dangle after the return.
  MotionSearchParams& search = config.m_cMotionSearchParams;
  LoopFilterParams& filter = config.m_cLoopFilterParams;
  AvcConfig& avc = config.m_cAvc;
  ParamTable table = {
      {"OutputFile", &values.outputFile},
      {"FrameRate", &config.m_dFrameRate},
      {"MaxDelay", &config.m_dMaxDelay},
      {"FramesToBeEncoded", &config.m_iFramesToBeEncoded},
      {"GOPSize", &config.m_iGOPSize},
      {"IntraPeriod", &config.m_iIntraPeriod},
      {"NumberReferenceFrames", &config.m_iNumberReferenceFrames},
      {"BaseLayerMode", &config.m_iBaseLayerMode},
      {"NumLayers", &config.m_iNumLayers},

      {"SearchMode", &search.m_eSearchMode},
      {"SearchFuncFullPel", &search.m_eSearchFuncFullPel},
      {"SearchFuncSubPel", &search.m_eSearchFuncSubPel},
      {"SearchRange", &search.m_iSearchRange},
      {"BiPredIter", &search.m_iBiPredIter},
      {"IterSearchRange", &search.m_iIterSearchRange},
      {"LoopFilterDisable", &filter.m_iLoopFilterDisable},
      {"LoopFilterAlphaC0Offset", &filter.m_iLoopFilterAlphaC0Offset},
      {"LoopFilterBetaOffset", &filter.m_iLoopFilterBetaOffset},
      {"WeightedPrediction", &config.m_bWeightedPrediction},
      {"WeightedBiprediction", &config.m_iWeightedBiprediction},
      {"LARDO", &config.m_bLARDO},
      {"RCDOBlockSizes", &config.m_iRCDOBlockSizes},
      {"RCDOMotionCompensationY", &config.m_iRCDOMotionCompensationY},
      {"RCDOMotionCompensationC", &config.m_iRCDOMotionCompensationC},
      {"RCDODeblocking", &config.m_iRCDODeblocking},
      {"4TapMotionCompensationY", &config.m_i4TapMotionCompensationY},

      {"CgsSnrRefinement", &config.m_bCgsSnrRefinement},
      {"EncodeKeyPictures", &config.m_iEncodeKeyPictures},
      {"MGSControl", &config.m_iMGSControl},
      {"MGSKeyPicMotRef", &config.m_iMGSKeyPicMotRef},

      {"PreAndSuffixUnitEnable", &config.m_bPreAndSuffixUnitEnable},
      {"MMCOBaseEnable", &config.m_bMMCOBaseEnable},
      {"NonRequiredEnable", &config.m_bNonRequiredEnable},
      {"NestingSEI", &config.m_bNestingSEI},
      {"SceneInfo", &config.m_bSceneInfo},
      {"TLNestingFlag", &config.m_bTLNestingFlag},
      {"TLPicIdxEnable", &config.m_bTLPicIdxEnable},

      {"AVCMode", &config.m_bAVCMode},
      {"InputFile", &values.inputFile},
      {"ReconFile", &values.reconFile},
      {"SourceWidth", &values.format.width},
      {"SourceHeight", &values.format.height},
      {"SymbolMode", &avc.m_iSymbolMode},
      {"FRExt", &avc.m_iFRExt},
      {"BasisQP", &avc.m_dBasisQP},
      {"DPBSize", &avc.m_iDPBSize},
      {"NumRefFrames", &avc.m_iNumRefFrames},
      {"Log2MaxFrameNum", &avc.m_iLog2MaxFrameNum},
      {"Log2MaxPocLsb", &avc.m_iLog2MaxPocLsb},
      {"SequenceFormatString", &avc.m_cSequenceFormatString},
      {"MaxRefIdxActiveBL0", &avc.m_iMaxRefIdxActiveBL0},
      {"MaxRefIdxActiveBL1", &avc.m_iMaxRefIdxActiveBL1},
      {"MaxRefIdxActiveP", &avc.m_iMaxRefIdxActiveP},
  };
  addNumbered(table, "DeltaLayer", avc.m_adDeltaLayerQuant, "Quant");
  return table;
}

// Collects the keys of a layer file. Some names, such as SourceWidth, InputFile and SymbolMode,
// also occur in the main file but set other fields there; the two tables are not searched
// together. A field without an entry, such as m_iLayerIndex or m_bConstrainedIntraPred, is not
// reset when a file is read, so adding a key for a field also makes each reading put its default
// back first.
ParamTable layerKeys(LayerConfig& layer) {
  EssConfig& ess = layer.m_cEss;
  SliceGroupConfig& groups = layer.m_cSliceGroups;
  ParamTable table = {
      {"SourceWidth", &layer.m_cFormat.width},
      {"SourceHeight", &layer.m_cFormat.height},
      {"BitDepthLuma", &layer.m_cFormat.bitDepthLuma},
      {"BitDepthChroma", &layer.m_cFormat.bitDepthChroma},
      {"FrameRateIn", &layer.m_dFrameRateIn},
      {"FrameRateOut", &layer.m_dFrameRateOut},
      {"InputFile", &layer.m_cInputFile},
      {"ReconFile", &layer.m_cReconFile},

      {"MbAff", &layer.m_bMbAff},
      {"Paff", &layer.m_ePaff},
      {"SymbolMode", &layer.m_bCabac},
      {"FRExt", &layer.m_iFRExt},
      {"ClosedLoop", &layer.m_iClosedLoop},
      {"LowComplexityMbMode", &layer.m_iLowComplexityMbMode},
      {"ForceReOrdering", &layer.m_bForceReOrdering},
      {"IDRPeriod", &layer.m_iIDRPeriod},
      {"MotionInfoMode", &layer.m_eMotionInfoMode},
      {"MotionInfoFile", &layer.m_cMotionInfoFile},

      {"QP", &layer.m_dQP},
      {"MaxDeltaQP", &layer.m_iMaxDeltaQP},
      {"MeQPLP", &layer.m_dMeQPLP},
      {"ExplicitQPCascading", &layer.m_bExplicitQPCascading},

      {"InterLayerPred", &layer.m_eInterLayerPred},
      {"BaseLayerId", &layer.m_iBaseLayerId},
      {"BaseQuality", &layer.m_iBaseQuality},
      {"UseSmoothedRef", &layer.m_bUseSmoothedRef},
      {"AvcRewriteFlag", &layer.m_bAvcRewrite},
      {"AvcAdaptiveRewriteFlag", &layer.m_bAvcAdaptiveRewrite},
      {"EncSIPFile", &layer.m_cEncSIPFile},
      {"UseESS", &ess.m_iExtendedSpatialScalability},
      {"ESSPicParamFile", &ess.m_cPicParamFile},
      {"ESSCropWidth", &ess.m_iOutWidth},
      {"ESSCropHeight", &ess.m_iOutHeight},
      {"ESSOriginX", &ess.m_iPosX},
      {"ESSOriginY", &ess.m_iPosY},
      {"ESSChromaPhaseX", &ess.m_iChromaPhaseX},
      {"ESSChromaPhaseY", &ess.m_iChromaPhaseY},
      {"ESSBaseChromaPhaseX", &ess.m_iBaseChromaPhaseX},
      {"ESSBaseChromaPhaseY", &ess.m_iBaseChromaPhaseY},
      {"LumaToneMapMode", &layer.m_cLumaToneMap.m_eMode},
      {"LumaToneMapFile", &layer.m_cLumaToneMap.m_cFile},
      {"ChromaToneMapMode", &layer.m_cChromaToneMap.m_eMode},
      {"ChromaToneMapFile", &layer.m_cChromaToneMap.m_cFile},

      {"SliceMode", &layer.m_iSliceMode},
      {"SliceArgument", &layer.m_iSliceArgument},
      {"NumSlicGrpMns1", &groups.m_iNumSlicGrpMns1},
      {"SlcGrpMapType", &groups.m_iSlcGrpMapType},
      {"SlcGrpChgDrFlag", &groups.m_bSlcGrpChgDrFlag},
      {"SlcGrpChgRtMus1", &groups.m_iSlcGrpChgRtMus1},
      {"SlcGrpCfgFileNm", &groups.m_cSlcGrpCfgFileNm},
      {"NumROI", &layer.m_iNumROI},
      {"ROICfgFileNm", &layer.m_cROICfgFileNm},
      {"UseRedundantSlc", &layer.m_bUseRedundantSlc},
      {"PLR", &layer.m_iPLR},

      {"NumFGSLayers", &layer.m_dNumFGSLayers},
      {"FGSMotion", &layer.m_iFGSMotion},
      {"EnhRefME", &layer.m_dEnhRefME},
      {"WeightZeroBlock", &layer.m_iWeightZeroBlock},
      {"WeightZeroCoeff", &layer.m_iWeightZeroCoeff},
      {"FgsEncStructure", &layer.m_iFgsEncStructure},
      {"FGSVectorMode", &layer.m_iFGSVectorMode},
      {"FGSGroupingSize", &layer.m_iFGSGroupingSize},
  };
  // Whole names are compared, so numbered keys such as MeQP0 and FGSVector0 do not clash with
  // MeQPLP and FGSVectorMode above.
  addNumbered(table, "MeQP", layer.m_adMeQP);
  addNumbered(table, "DQP4TLevel", layer.m_adDQP4TLevel);
  addNumbered(table, "FGSVector", layer.m_aiFGSVector);
  return table;
}

}  // namespace quarvel
