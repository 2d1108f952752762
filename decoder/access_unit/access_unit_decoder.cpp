#include "decoder/access_unit/access_unit_decoder.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "common/base/report.h"

namespace quarvel {
namespace {

// A layer of the same resolution may build on the coefficients of its base.
bool mayReadBaseCoefficients(const SliceHeader& header, const SliceHeader& base) {
  const CropWindow window = getCropWindow(header);
  const VideoFormat format = base.getSps().getVideoFormat();
  return header.avc_rewrite_flag || (window.width == format.width && window.height == format.height);
}

}  // namespace

ResultCode AccessUnitDecoder::addSlice(CodedSlice slice) {
  SliceHeader& header = slice.header;
  // Decoded once. The second fields of a frame have an access unit of their own, so a frame that comes again whole
  // may begin while they are here.
  const bool completesLast = m_cAccessUnit.completesFieldsOf(m_cLastAccessUnit);
  if (m_cAccessUnit.holdsCopyOf(slice) || (completesLast && m_cLastAccessUnit.holdsCopyOf(slice))) {
    return ResultCode::Ok;
  }
  if (isOfLostAvcPicture(slice, std::exchange(m_bLostAvcPictureUnnamed, false))) return ResultCode::Ok;
  if (header.isRefinement()) {
    m_cAccessUnit.addRefinement(std::move(slice));
    return ResultCode::Ok;
  }
  header.setIdrPicture(m_cAccessUnit.restartsOrderCounts(header));
  TRY(m_acPocStates[header.dependency_id].derivePoc(header));
  if (m_cAccessUnit.isEndedBy(header)) {
    // Clause 7.4.3: two IDR access units in a row differ in idr_pic_id. One that is here may be a copy sent ahead of
    // this picture as well as its predecessor.
    if (header.isIdrNalUnit() && !slice.isConcealed() && m_cAccessUnit.findIdrPictureLike(header)) {
      return reportFailure(ResultCode::Failure,
                           "the IDR picture with order count %d of layer %d has the idr_pic_id of the IDR picture "
                           "before it, but other slices",
                           header.getPoc(), header.dependency_id);
    }
    TRY(finishAccessUnit());
  }
  if (header.quality_level == 0) m_acLastHeaders[header.dependency_id] = header;
  return m_cAccessUnit.addSlice(std::move(slice));
}

// A unit of layer 0's quality levels above 0 whose AVC picture the stream lost goes with it. The first of them counts
// that picture, unless the loss was counted where it was found: `counted` for a unit that follows one that could not be
// read. Before the first AVC picture, the layer awaits its IDR picture all the same.
bool AccessUnitDecoder::isOfLostAvcPicture(const CodedSlice& slice, bool counted) {
  const SliceHeader& header = slice.header;
  if (header.dependency_id != 0 || header.quality_level == 0 || slice.isConcealed() || !m_acLastHeaders[0] ||
      m_cAccessUnit.holdsAvcPictureOf(header)) {
    return false;
  }
  counted |= m_cLostAvcPicture && !header.detectNewPicture(&*m_cLostAvcPicture).newPicture;
  if (!counted) countLostUnit(header);
  m_cLostAvcPicture = header;
  return true;
}

ResultCode AccessUnitDecoder::addSuffix(const SliceHeader& suffix) {
  if (!m_acLastHeaders[0]) return reportFailure(ResultCode::Failure, "a suffix unit comes before any AVC slice");
  m_cAccessUnit.addSuffix(suffix);
  return ResultCode::Ok;
}

ResultCode AccessUnitDecoder::addLostPicture(const LostPicture& lost) {
  if (!m_acLastHeaders[lost.layer]) return ResultCode::Unavailable;
  CodedSlice slice{.concealment = m_eConcealment};
  TRY(createVirtualSliceHeader(lost, *m_acLastHeaders[lost.layer], slice.header));
  return addSlice(std::move(slice));
}

ResultCode AccessUnitDecoder::finishAccessUnit() {
  const ResultCode result = decodeAccessUnit();
  if (m_cAccessUnit.completesFieldsOf(m_cLastAccessUnit)) {
    m_cLastAccessUnit.appendSecondFields(std::move(m_cAccessUnit));
  } else {
    m_cLastAccessUnit = std::move(m_cAccessUnit);
  }
  m_cAccessUnit.clear();
  return result;
}

ResultCode AccessUnitDecoder::endSequence() {
  m_cControl.dropLoneFields();
  closeOpenFrame();
  for (int layer = 0; layer < kMaxLayers; ++layer) TRY(m_cControl.suspendLayer(layer));
  m_bSequenceEnded = true;
  return ResultCode::Ok;
}

ResultCode AccessUnitDecoder::flush() {
  m_cControl.dropLoneFields();
  TRY(m_cControl.flush());
  m_aiUndecodedPictures[kPassed] = m_cControl.getPassedFrames();
  closeOpenFrame();
  const int total = std::accumulate(m_aiUndecodedPictures.begin(), m_aiUndecodedPictures.end(), 0);
  if (total == 0) return ResultCode::Ok;
  static constexpr std::array<const char*, kReasons> kPhrases = {
      "no IDR picture came before ", "a reference picture never came for ", "the stream lost ",
      "the output order had no place left for ", "H.264 forbids the frame_num of "};
  std::vector<std::string> phrases;
  for (int reason = 0; reason < kReasons; ++reason) {
    const int pictures = m_aiUndecodedPictures[reason];
    if (pictures == 0) continue;
    phrases.push_back(kPhrases[reason] +
                      (pictures == total ? std::string("them") : std::to_string(pictures) + " of them"));
  }
  std::string reasons = phrases.front();
  for (size_t index = 1; index < phrases.size(); ++index) {
    reasons += (index + 1 == phrases.size() ? ", and " : ", ") + phrases[index];
  }
  return reportFailure(ResultCode::Failure, "%d pictures of layer %d cannot be decoded: %s", total,
                       m_cControl.getTargetLayer(), reasons.c_str());
}

ResultCode AccessUnitDecoder::decodeAccessUnit() {
  std::vector<CodedPicture>& pictures = m_cAccessUnit.getPictures();
  settleLostPrefix();
  m_cControl.initLayers(pictures);
  // A field that is not paired across these two access units was lost with its frame.
  const bool holdsSecondFields = countLostTargetPicture();
  if (!holdsSecondFields) m_cControl.dropLoneFields();
  dropUnneededPictures();
  dropMisnumberedPictures();
  for (CodedPicture& picture : pictures) selectConcealment(picture);
  m_cAccessUnit.dropQualityOverConcealed();
  for (const CodedPicture& picture : pictures) noteOwnLoop(picture.getHeader());

  for (size_t index = 0; index < pictures.size(); ++index) {
    CodedPicture& picture = pictures[index];
    DependencyLayerDecoder* layer = m_cControl.getLayer(picture.getLayer());
    // The rest of a picture whose reference never came.
    if (!layer) continue;
    const ResultCode result = layer->decodePicture(picture, findNeeds(pictures, index));
    if (result == ResultCode::Ok) {
      m_aiConcealedPictures[picture.getLayer()] += picture.getConcealment() != ConcealmentMode::Off;
      continue;
    }
    layer->dropUnfinishedPicture();
    // A reference picture never came. The layer goes on from its next IDR picture, so that no picture that predicts
    // from this one, in its own layer or above, is output wrong.
    if (result == ResultCode::Unavailable) {
      m_aiUndecodedPictures[kLostReference] += picture.getLayer() == m_cControl.getTargetLayer();
      TRY(m_cControl.suspendLayer(picture.getLayer()));
      continue;
    }
    // A frame that could not be written has been reported where it failed.
    if (m_rcSink.hasFailed()) return result;
    return reportFailure(result, "cannot decode the picture with order count %d of layer %d, quality level %d",
                         picture.getHeader().getPoc(), picture.getLayer(), picture.getQualityLevel());
  }
  if (holdsSecondFields) m_cControl.dropLoneFields();
  return ResultCode::Ok;
}

// A prefix unit of a picture that keeps no base representation holds nothing but the picture's temporal_level, which
// the units of its quality levels above 0 have as well: they share its use_base_prediction_flag. Without such a unit,
// or where the flag is set, the AVC picture is lost, and so are those units.
void AccessUnitDecoder::settleLostPrefix() {
  std::vector<CodedPicture>& pictures = m_cAccessUnit.getPictures();
  if (pictures.empty() || pictures.front().getLayer() != 0 || !pictures.front().slices.front().prefixLost) return;
  CodedPicture& avc = pictures.front();
  const auto end = std::ranges::find_if(pictures, [](const CodedPicture& picture) { return picture.getLayer() != 0; });
  const CodedSlice* quality = pictures.begin() + 1 != end ? &pictures[1].slices.front()
                              : !avc.refinements.empty()  ? &avc.refinements.front()
                                                          : nullptr;
  if (quality && !quality->header.use_base_prediction_flag) {
    for (CodedSlice& slice : avc.slices) slice.header.temporal_level = quality->header.temporal_level;
    return;
  }
  if (!avc.slices.front().lossCounted) countLostUnit(avc.getHeader());
  pictures.erase(pictures.begin(), end);
}

// An access unit at a temporal level of the target layer with pictures of other layers but none of its own has lost
// that picture: a stream cut down to fewer temporal levels or layers lacks them in every access unit. Quality levels
// that a picture loses are no loss: its layer drifts. The second field of a layer has an access unit of its own, which
// counts with the one of the first field: the target layer has its frame where a frame or both fields came.
bool AccessUnitDecoder::countLostTargetPicture() {
  if (m_cAccessUnit.isEmpty()) return false;
  const std::vector<CodedPicture>& pictures = m_cAccessUnit.getPictures();
  const SliceHeader& lowest = pictures.front().getHeader();
  const auto found = std::ranges::find(pictures, m_cControl.getTargetLayer(), &CodedPicture::getLayer);
  const CodedPicture* targetPicture = found != pictures.end() ? &*found : nullptr;
  const TargetPicture target = !targetPicture                              ? TargetPicture::None
                               : targetPicture->getHeader().field_pic_flag ? TargetPicture::Field
                                                                           : TargetPicture::Frame;
  const std::optional<OpenFrame> open = std::exchange(m_cOpenFrame, std::nullopt);
  if (open && completes(*open, target, targetPicture)) {
    const bool bothFields = target == TargetPicture::Field && open->target == TargetPicture::Field;
    countLostTargetPicture(target == TargetPicture::Frame || open->target == TargetPicture::Frame || bothFields,
                           open->temporalLevel);
    return true;
  }
  if (open) countLostTargetPicture(open->target == TargetPicture::Frame, open->temporalLevel);

  const auto field =
      std::ranges::find_if(pictures, [](const CodedPicture& picture) { return picture.getHeader().field_pic_flag; });
  if (field == pictures.end() && target != TargetPicture::None) return false;
  m_cOpenFrame = {.highestLayer = pictures.back().getLayer(), .temporalLevel = lowest.temporal_level, .target = target};
  if (field != pictures.end()) m_cOpenFrame->lowestField = FrameField::of(field->getHeader());
  if (target == TargetPicture::Field) m_cOpenFrame->targetField = FrameField::of(targetPicture->getHeader());
  return false;
}

// Where the target layer's first field was lost, the access unit of its second field may hold no layer of the one
// before.
bool AccessUnitDecoder::completes(const OpenFrame& open, TargetPicture target,
                                  const CodedPicture* targetPicture) const {
  const SliceHeader& lowest = m_cAccessUnit.getPictures().front().getHeader();
  if (open.lowestField && pairs(*open.lowestField, lowest)) return true;
  if (open.targetField && targetPicture && pairs(*open.targetField, targetPicture->getHeader())) return true;
  return open.target == TargetPicture::None && target == TargetPicture::Field && lowest.field_pic_flag &&
         lowest.dependency_id > open.highestLayer && lowest.temporal_level == open.temporalLevel &&
         m_cTargetLevels[open.temporalLevel];
}

// As the store of the field's layer pairs them.
bool AccessUnitDecoder::pairs(const FrameField& first, const SliceHeader& header) const {
  if (!first.isCompletedBy(header)) return false;
  DependencyLayerDecoder* layer = m_cControl.getLayer(first.layer);
  return !layer || layer->getStore().completesFrame(header);
}

void AccessUnitDecoder::closeOpenFrame() {
  if (const std::optional<OpenFrame> open = std::exchange(m_cOpenFrame, std::nullopt)) {
    countLostTargetPicture(open->target == TargetPicture::Frame, open->temporalLevel);
  }
}

// Also before the target layer's first picture: what a top layer that begins late leaves unwritten, of any layer, is
// counted, so that no part of a joined stream is left out in silence.
void AccessUnitDecoder::countLostTargetPicture(bool whole, int temporalLevel) {
  m_aiUndecodedPictures[kLost] += !whole && m_cTargetLevels[temporalLevel];
}

// Those of layers that await an IDR picture, which are counted for the target layer, and what is discardable below the
// target layer.
void AccessUnitDecoder::dropUnneededPictures() {
  const auto isDiscarded = [&](const CodedSlice& slice) {
    return slice.header.discardable_flag && slice.header.dependency_id < m_cControl.getTargetLayer();
  };
  std::vector<CodedPicture>& pictures = m_cAccessUnit.getPictures();
  const int targetLayer = m_cControl.getTargetLayer();
  const bool decodes = m_cControl.getLayer(targetLayer) != nullptr;
  m_bSequenceEnded &= !decodes;
  const bool awaitsIdr = !decodes && std::ranges::any_of(pictures, [&](const auto& picture) {
    const CodedSlice& first = picture.slices.front();
    return picture.getLayer() == targetLayer && !first.isConcealed() && !first.lossCounted;
  });
  const bool lostReference = m_cControl.isSuspended(targetLayer) && !m_bSequenceEnded;
  m_aiUndecodedPictures[lostReference ? kLostReference : kBeforeIdr] += awaitsIdr;
  // A discardable reference picture stays: later pictures of its own layer, which are needed, may name it.
  std::erase_if(pictures, [&](const CodedPicture& picture) {
    return (isDiscarded(picture.slices.front()) && !picture.getHeader().isReference()) ||
           !m_cControl.getLayer(picture.getLayer());
  });
  // So does the refinement of such a picture, up to the level at which its layer's own loop runs: the encoder refined
  // it that far. Other pictures lose all their discardable refinement.
  for (CodedPicture& picture : pictures) {
    const int layer = picture.getLayer();
    const bool feedsOwnLoop = m_acOwnLoops[layer].any() && picture.getHeader().isReference() &&
                              std::ranges::all_of(picture.refinements, isDiscarded);
    const int keptLevel = feedsOwnLoop ? m_aiOwnLoopRefinementLevels[layer] : 0;
    std::erase_if(picture.refinements, [&](const CodedSlice& slice) {
      return isDiscarded(slice) && slice.header.quality_level > keptLevel;
    });
  }
}

// A picture that repeats the frame_num of the reference picture before it, other than as the second field of its
// frame, is damage, and so is every picture of its access unit that predicts from it. Decoding it would mark it, and
// its samples could come from other references than those it was coded with; without it, the pictures around it
// decode as coded.
void AccessUnitDecoder::dropMisnumberedPictures() {
  std::vector<CodedPicture>& pictures = m_cAccessUnit.getPictures();
  std::bitset<kMaxLayers> dropped;
  for (size_t index = 0; index < pictures.size(); ++index) {
    const CodedPicture& picture = pictures[index];
    const SliceHeader& header = picture.getHeader();
    const CodedPicture* base = m_cAccessUnit.findBase(header);
    const bool opensLayerPicture = index == 0 || pictures[index - 1].getLayer() != picture.getLayer();
    if ((base && dropped[base->getLayer()]) ||
        (opensLayerPicture && !picture.slices.front().isConcealed() &&
         m_cControl.getLayer(picture.getLayer())->getStore().repeatsFrameNum(header))) {
      dropped.set(picture.getLayer());
    }
  }
  if (dropped.none()) return;
  const int targetLayer = m_cControl.getTargetLayer();
  m_aiUndecodedPictures[kMisnumbered] += dropped[targetLayer] && m_cAccessUnit.hasLayer(targetLayer);
  std::erase_if(pictures, [&](const CodedPicture& picture) { return dropped[picture.getLayer()]; });
}

// A picture is concealed when it was lost, and also when the picture of the layer below that it predicts from was.
void AccessUnitDecoder::selectConcealment(CodedPicture& picture) const {
  CodedSlice& slice = picture.slices.front();
  SliceHeader& header = slice.header;
  if (!slice.isConcealed()) {
    const CodedPicture* base = m_cAccessUnit.findBase(header);
    if (!base || base->getConcealment() == ConcealmentMode::Off) return;
    slice.concealment = header.use_base_prediction_flag ? ConcealmentMode::FrameCopy : m_eConcealment;
  }
  if (slice.concealment != ConcealmentMode::BaseLayer) return;

  if (picture.getLayer() == 0) {
    slice.concealment = ConcealmentMode::TemporalDirect;
  } else if (m_cAccessUnit.hasLayer(0)) {
    header.baseLayerId = 0;
  } else {
    slice.concealment = ConcealmentMode::FrameCopy;
  }
}

// A layer that is I_BL everywhere predicts from inter macroblocks too, so its base cannot be decoded in a single loop.
void AccessUnitDecoder::noteOwnLoop(const SliceHeader& header) {
  if (const CodedPicture* base = m_cAccessUnit.findBase(header); base && header.intra_bl_only_flag) {
    m_acOwnLoops[base->getLayer()].set(base->getQualityLevel());
    m_aiOwnLoopRefinementLevels[base->getLayer()] = header.baseQualityLevel;
  }
}

PictureNeeds AccessUnitDecoder::findNeeds(std::span<const CodedPicture> pictures, size_t index) const {
  const CodedPicture& picture = pictures[index];
  const SliceHeader& header = picture.getHeader();
  const int layer = picture.getLayer();
  const int targetLayer = m_cControl.getTargetLayer();
  PictureNeeds needs;
  needs.opensLayerPicture = index == 0 || pictures[index - 1].getLayer() != layer;
  needs.closesLayerPicture = index + 1 == pictures.size() || pictures[index + 1].getLayer() != layer;
  needs.servesAsBase = layer < targetLayer || !needs.closesLayerPicture;
  needs.keepsCoefficients = !picture.refinements.empty();

  for (const CodedPicture& upper : pictures.subspan(index + 1)) {
    const SliceHeader& upperHeader = upper.getHeader();
    if (m_cAccessUnit.findBase(upperHeader) != &picture) continue;
    needs.keepsCoefficients |= mayReadBaseCoefficients(upperHeader, header);
    needs.highestRefinementLevel = upperHeader.baseQualityLevel;
  }
  const auto& ownLoops = m_acOwnLoops[layer];
  const bool isBaseRepresentation = needs.opensLayerPicture && header.use_base_prediction_flag;
  const bool feedsOutput = layer == targetLayer && (needs.closesLayerPicture || isBaseRepresentation);
  needs.runsOwnLoop = ownLoops[picture.getQualityLevel()];
  needs.fullReconstruction = feedsOutput || needs.runsOwnLoop || (isBaseRepresentation && ownLoops.any()) ||
                             !header.getPps().constrained_intra_pred_flag;
  return needs;
}

}  // namespace quarvel
