/*
 * Builds reference lists, predicts whole pictures from them, adds the residual and turns the
 * result into a filtered reference. A non-key picture takes its lists from buildRefLists, a key
 * picture from buildKeyRefList; both feed compensatePicture, whose target can serve as the
 * prediction of reconstructPicture. deblockPicture comes last, as it works on the store that has
 * been filled before. Samples and records are reached through the PictureContext, while the
 * layer's group, settings and texture come from the shared LayerState.
 */
#include "encoder/layer/picture_reconstructor.h"

#include "common/picture/mb_samples.h"

namespace quarvel {
namespace {

// Keeps the address of a view of whatever `frameOf` returns, so that must be a reference to a
// picture that outlives the lists. This is why the callers spell out the return type of their
// lambdas: a deduced one would return by value.
template <class FrameOf>
ReferenceLists makeLists(const PictureContext& context, FrameOf frameOf) {
  ReferenceLists lists;
  for (int list = 0; list < 2; ++list) {
    for (const Reference& reference : context.references[list]) {
      // Cannot fail: a slice has fewer active references than a list has room for.
      (void)lists.get(context.structure, list).append(&frameOf(reference).getView(reference.structure));
    }
  }
  // The field lists are derived from the frame lists, so these must be complete.
  if (context.header.isMbaffFrame()) lists.makeFieldPictureLists();
  return lists;
}

// They differ where one layer has coded a frame and the other two fields; direct prediction and weights depend on them.
bool hasSamePocs(const Picture& a, const Picture& b) {
  return a.getPoc() == b.getPoc() &&
         a.getView(PicStructure::BottomField).getPoc() == b.getView(PicStructure::BottomField).getPoc();
}

}  // namespace

ReferenceLists PictureReconstructor::buildRefLists(const PictureContext& context, Store store,
                                                   ReferenceQuality quality) const {
  const bool enhanced = quality == ReferenceQuality::Enhanced;
  return makeLists(context, [&](const Reference& reference) -> const Picture& {
    const LayerPicture& own = m_rcLayer.group[reference.position];
    // Looked up by frame index, as a position only has meaning within this layer's own group.
    const Picture* better =
        enhanced ? m_rcLayers.getSameSizeQualityPicture(m_rcLayer.settings, own.frameIndex) : nullptr;
    return better && hasSamePocs(*better, own.get(store)) ? *better : own.get(store);
  });
}

ReferenceLists PictureReconstructor::buildKeyRefList(const PictureContext& context, const Picture& reference) {
  // The entry's position is ignored, but makeLists still picks the frame or field view by its
  // structure.
  return makeLists(context, [&](const Reference&) -> const Picture& { return reference; });
}

ResultCode PictureReconstructor::compensatePicture(const PictureContext& context, const ReferenceLists& lists,
                                                   Compensation kind, Picture& target) const {
  using Smoothing = MacroblockEncoder::Smoothing;
  const bool baseModeOnly = kind == Compensation::SmoothedBaseMode;
  const Smoothing smoothing = baseModeOnly                  ? Smoothing::On
                              : kind == Compensation::Plain ? Smoothing::Off
                                                            : Smoothing::AsFlagged;
  m_rcTools.initSliceData(context.header);
  return context.forEachSlice(lists, [&](const SliceContext& slice) {
    return slice.forEachMb([&](const MacroblockNeighbourhood& mb, bool) {
      // Skipped macroblocks keep what `target` held before, so a caller can lay the smoothed
      // base-mode prediction over an earlier one.
      if (mb.getCurrent().isIntra() || (baseModeOnly && !mb.getCurrent().m_bBaseMode)) return ResultCode::Ok;
      return m_rcTools.getMacroblockEncoder().motionCompensateMb(mb, target, context.getBaseTexture(), smoothing);
    });
  });
}

void PictureReconstructor::reconstructPicture(const PictureContext& context, Store store, const Picture& prediction,
                                              const Picture& decoded) {
  Picture& frame = context.picture.get(store);
  context.records.forEachMb(context.structure, [&](const MacroblockRecord& record, const MbLocation& at) {
    if (record.isIntra()) {
      // Intra samples in `decoded` are already complete; adding the prediction would count it
      // twice.
      copyMb(frame.getMb(at), decoded.getMb(at));
    } else {
      addMbClipped(frame.getMb(at), prediction.getMb(at), decoded.getMb(at), frame.getFormat());
    }
  });
}

void PictureReconstructor::deblockPicture(const PictureContext& context, Store store, const Picture& residual) const {
  Picture& frame = context.picture.get(store);
  frame.setPocFromSlice(context.header);
  // The samples have been rewritten, so search planes made from the earlier ones no longer match.
  frame.invalidateSearchPlanes();
  if (store == Store::Working && m_rcLayer.settings.isBaseOfOthers) {
    // Copied ahead of the filter call, so the texture for other layers holds unfiltered samples.
    m_rcLayer.texture.copyStructure(frame, context.structure);
  }
  m_rcTools.getDeblockingFilter().filterPicture(
      context.header, frame, context.records,
      {.residual = &residual, .interLayerRules = context.base && context.base->usesInterLayerDeblockingRules()});
}

}  // namespace quarvel
