#include "encoder/layer/inter_layer_setup.h"

#include <algorithm>

#include "common/syntax/level_limits.h"

namespace quarvel {
namespace {

void setCropWindow(SliceHeader& header, const LayerConfig& layer, const CropWindow& window) {
  header.scaledBaseOffsets = window.toOffsets(layer.m_cFormat);
  header.base_chroma_phase_x_plus1 = layer.m_cEss.m_iBaseChromaPhaseX + 1;
  header.base_chroma_phase_y_plus1 = layer.m_cEss.m_iBaseChromaPhaseY + 1;
}

void setBaseLayerIds(SliceHeader& header, const LayerSettings& settings, const LayerConfig& base) {
  // With CgsSnrRefinement the layers are quality levels to the stream; otherwise those are refinement slices.
  const bool ownIds = header.dependency_id == settings.index && header.quality_level == 0;
  header.baseLayerId = base.m_iDependencyId;
  header.baseQualityLevel = ownIds ? settings.layer.m_iBaseQuality : base.m_iQualityLevel;

  const bool keepsKeyMotion =
      settings.refinesBase && header.use_base_prediction_flag && settings.config.m_iMGSKeyPicMotRef == 0;
  header.intra_bl_only_flag = settings.interLayerPred == InterLayerPred::IntraBaseOnly;
  header.adaptive_prediction_flag = settings.interLayerPred == InterLayerPred::Adaptive && !keepsKeyMotion;
  header.adaptive_residual_prediction_flag = header.adaptive_prediction_flag;
}

bool hasAllBaseReferences(const SliceHeader& header, const InterLayerData& base) {
  bool complete = true;
  const auto check = [&](const MacroblockDataArray& records, int referencesPerEntry) {
    records.forEachMb(header.getPicStructure(), [&](const MacroblockRecord& record, const MbLocation&) {
      for (int list = 0; list < 2 && record.m_bInCropWindow && record.isInter(); ++list) {
        const int highest = std::ranges::max(record.m_acMotion[list].m_aiRefIdx);
        complete &= highest <= referencesPerEntry * header.getNumRefIdxActive(list);
      }
    });
  };
  check(base.getRecords(), 1);
  if (const MacroblockDataArray* fieldRecords = base.getFieldRecords()) check(*fieldRecords, 2);
  return complete;
}

// The layer below keeps its motion within what this layer can carry in the window that the configuration gives. A
// window that comes with the picture may scale and shift the motion further.
bool isBaseMotionWithin(const SliceHeader& header, const InterLayerData& base, const InheritanceLimits& inheritance) {
  bool within = true;
  const auto check = [&](const MacroblockDataArray& records, bool field) {
    const MotionVectorRange range = inheritance.keep(getLevelMvRange(header.getSps().level_idc, field), field);
    records.forEachMb(header.getPicStructure(), [&](const MacroblockRecord& record, const MbLocation&) {
      if (!record.m_bInCropWindow || !record.isInter()) return;
      for (const MacroblockMotion& motion : record.m_acMotion) {
        for (int block = 0; block < 16; ++block) {
          within &= motion.getRefIdx(block) < kFirstRef || range.contains(motion[block]);
        }
      }
    });
  };
  check(base.getRecords(), isField(header.getPicStructure()));
  if (const MacroblockDataArray* fieldRecords = base.getFieldRecords()) check(*fieldRecords, true);
  return within;
}

}  // namespace

ResultCode setUpInterLayerPrediction(PictureContext& context, LayerState& layer, const LayerDirectory& layers,
                                     const ReferenceLists& lists, const InheritanceLimits& inheritance) {
  const LayerSettings& settings = layer.settings;
  if (!settings.layer.hasBaseLayer()) return ResultCode::Ok;
  setCropWindow(context.header, settings.layer, context.picture.window);

  LayerState* base = layers.findBaseLayer(settings, context.picture.frameIndex, context.structure);
  if (!base) return layer.interLayer.prepare(context.header, nullptr, lists);

  setBaseLayerIds(context.header, settings, base->settings.layer);
  const BasePicture basePicture = base->getBaseLayerData(context.structure);
  TRY(layer.interLayer.prepare(context.header, &basePicture, lists));
  context.baseHeader = basePicture.header;
  context.base = layer.interLayer.getData(context.structure);

  // Inheritance cannot be forced on a picture that lacks references of its base (an IDR picture over a predicted one,
  // or a field over field macroblocks), nor where the base's motion leaves the vectors that the picture may use.
  SliceHeader& header = context.header;
  if (!header.adaptive_prediction_flag && !header.intra_bl_only_flag &&
      !(hasAllBaseReferences(header, *context.base) && isBaseMotionWithin(header, *context.base, inheritance))) {
    header.adaptive_prediction_flag = header.adaptive_residual_prediction_flag = true;
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
