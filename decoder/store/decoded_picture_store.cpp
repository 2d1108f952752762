/*
 * Holds the decoded frames that are still needed for prediction or output. initPicture makes room
 * and supplies the frame to decode into, or returns to the current frame for its second field;
 * storePicture then applies the reference marking and lets finished frames go. Entries stand in
 * decoding order with the newest last, which the sliding window and the search by picture number
 * rely on. Frames go to the sink by rising order count within a sequence, and an entry is removed
 * once it is neither a reference nor waiting for output.
 */
#include "decoder/store/decoded_picture_store.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "common/base/report.h"

namespace quarvel {
namespace {

constexpr unsigned kBothFields = fieldsOf(PicStructure::Frame);
constexpr int kFramesBeyondLevel = 3;

}  // namespace

ResultCode DecodedPictureStore::initPicture(const SliceHeader& header) {
  // Has to be asked before the missing field is cleared, because the answer depends on it.
  m_bSecondField = completesFrame(header);
  m_uiMissingField = 0;
  if (!m_bSecondField) {
    // Starting a sequence or filling a gap can end references, so it comes before entries are
    // released and output is bumped. The new entry is added last and takes no part in that.
    TRY(header.isIdrNalUnit() ? startSequence(header) : fillFrameNumGap(header));
    releaseFinishedEntries();
    TRY(bumpOutput());
    m_cEntries.push_back({.frameNum = header.frame_num, .waitsForOutput = m_pcSink != nullptr});
  }
  provideVersion(getCurrent().frame, header);
  m_bUnfinished = true;
  return ResultCode::Ok;
}

// With no field missing the first test already fails, so the list is not read while it may be
// empty. A frame does not match either, as only a single field can be missing.
bool DecodedPictureStore::completesFrame(const SliceHeader& header) const {
  if (fieldsOf(header.getPicStructure()) != m_uiMissingField || header.isIdrNalUnit() ||
      header.frame_num != m_cEntries.back().frameNum) {
    return false;
  }
  // Two fields belong together only if no other frame lies between them in output order. Order
  // counts 8 and 9 pair up, but 8 and 20 do not when another frame has 12.
  const int first = m_cEntries.back().frame->getPoc(), second = header.getPoc();
  const int low = std::min(first, second), high = std::max(first, second);
  return std::none_of(m_cEntries.begin(), m_cEntries.end() - 1, [&](const DecodedPictureEntry& entry) {
    return entry.frame && entry.frame->getPoc() > low && entry.frame->getPoc() < high;
  });
}

bool DecodedPictureStore::repeatsFrameNum(const SliceHeader& header) const {
  return !header.isIdrNalUnit() && !m_cEntries.empty() && header.frame_num == m_iPrevRefFrameNum &&
         !completesFrame(header);
}

// A version that exists is kept, so the second field lands in the frame of the first and adds its
// own order count. A newly acquired frame has its order counts cleared first.
Picture& DecodedPictureStore::provideVersion(std::shared_ptr<Picture>& version, const SliceHeader& header) {
  if (!version) {
    version = m_cFrames.acquire(m_cFormat);
    version->clearPoc();
  }
  version->setPocFromSlice(header);
  return *version;
}

ResultCode DecodedPictureStore::storePicture(const SliceHeader& header) {
  m_bUnfinished = false;
  if (header.isReference()) TRY(markReferences(header));
  if (header.use_base_prediction_flag) TRY(markBaseRepresentations(header));
  // A first field is marked but neither output nor released, since half of its frame is still to
  // come.
  if (header.field_pic_flag && !m_bSecondField) {
    // The frame stays in place for its second field.
    m_uiMissingField = fieldsOf(oppositeField(header.getPicStructure()));
    return ResultCode::Ok;
  }
  releaseFinishedEntries();
  return bumpOutput();
}

void DecodedPictureStore::dropUnfinishedPicture() {
  // Without a claim to output, the entry goes at the next release unless it is a reference.
  if (m_bUnfinished) getCurrent().waitsForOutput = false;
  m_bUnfinished = false;
}

// The frame takes part in marking as one that fills a gap in frame_num does.
void DecodedPictureStore::dropLoneField() {
  if (std::exchange(m_uiMissingField, 0) == 0) return;
  DecodedPictureEntry& entry = getCurrent();
  // Only the number and the marking survive; the samples and the wish for output are dropped.
  entry = {.frameNum = entry.frameNum, .referenceFields = entry.referenceFields};
}

ResultCode DecodedPictureStore::flush() {
  TRY(outputUpTo(INT_MAX));
  // Pictures that start after this no longer wait for output.
  m_pcSink = nullptr;
  return ResultCode::Ok;
}

ResultCode DecodedPictureStore::startSequence(const SliceHeader& header) {
  // Frames still waiting are written before the list is cleared, unless the stream asks to drop
  // them and that request is honoured.
  if (!header.no_output_of_prior_pics_flag || !honoursNoOutputOfPriorPics()) {
    TRY(outputUpTo(INT_MAX));
  } else if (const auto dropped = std::ranges::count_if(m_cEntries, &DecodedPictureEntry::waitsForOutput)) {
    // Clause C.4.4: the frames go unseen, which is easy to miss where streams were joined.
    std::fprintf(stderr, "\nno_output_of_prior_pics_flag of an IDR picture drops %td frames that were never output\n",
                 dropped);
  }
  m_cEntries.clear();
  // Order counts start afresh with an IDR picture. Against the old limit, the first frames of the
  // new sequence would count as passed and be left out.
  m_iLastOutputPoc = INT_MIN;
  m_iCapacity = getCapacity(header.getSps());
  m_iMaxReferenceFrames = std::max(header.getSps().num_ref_frames, 1);
  m_iPrevRefFrameNum = header.frame_num;
  return ResultCode::Ok;
}

// Clause 8.2.5.2. The missing frames take part in marking, but never enter a reference list.
ResultCode DecodedPictureStore::fillFrameNumGap(const SliceHeader& header) {
  const int frameNumMask = header.getSps().getMaxFrameNum() - 1;
  // The mask handles the wrap of frame_num. With a MaxFrameNum of 16, a previous 14 and a current
  // 1, (1 - 14 - 1) & 15 is 2: frames 15 and 0 are lost.
  const int lost = (header.frame_num - m_iPrevRefFrameNum - 1) & frameNumMask;
  // An equal frame_num is no gap, yet the formula yields 15 for it in the same example, hence the
  // second test.
  if (lost == 0 || header.frame_num == m_iPrevRefFrameNum) return ResultCode::Ok;

  m_iPrevRefFrameNum = (header.frame_num - 1) & frameNumMask;
  if (!header.getSps().gaps_in_frame_num_value_allowed_flag) return reportLostPictures(lost);
  // Earlier frames would slide out of the window again, so only the last ones are made. If 5 are
  // lost and 2 references fit, the distances are 2 and 1.
  for (int distance = std::min(lost, m_iMaxReferenceFrames); distance > 0; --distance) {
    markSlidingWindow();
    m_cEntries.push_back({.frameNum = (header.frame_num - distance) & frameNumMask, .referenceFields = kBothFields});
  }
  return ResultCode::Ok;
}

ResultCode DecodedPictureStore::markReferences(const SliceHeader& header) {
  if (header.marking.adaptive_ref_pic_marking_mode_flag) {
    TRY(applyMmco(header));
  } else if (!getCurrent().isReference()) {
    // The second field of a reference frame shares an entry that is already counted, so the window
    // moves only when the frame is not yet a reference.
    markSlidingWindow();
  }
  getCurrent().referenceFields |= fieldsOf(header.getPicStructure());
  m_iPrevRefFrameNum = header.frame_num;
  return ResultCode::Ok;
}

ResultCode DecodedPictureStore::applyMmco(const SliceHeader& header) {
  for (const MarkingCommand& command : header.marking.commands) {
    if (passesOver(command.operation)) continue;
    if (command.operation != MarkingOperation::UnmarkShortTerm) return refuseMarkingOperation();
    // A target that cannot be found is reported and passed over, without failing the picture.
    // Otherwise only the named field is unmarked, and the frame stays a reference while the other
    // field is marked.
    if (const NamedPicture target = findMarkingTarget(header, command); target.index >= 0) {
      m_cEntries[target.index].referenceFields &= ~fieldsOf(target.structure);
    }
  }
  return ResultCode::Ok;
}

// Makes room for one more reference frame.
void DecodedPictureStore::markSlidingWindow() {
  // With 4 references and a limit of 4 the excess is 1, and the oldest reference gives way. Zero
  // or a negative excess unmarks nothing.
  auto excess = std::ranges::count_if(m_cEntries, &DecodedPictureEntry::isReference) + 1 - m_iMaxReferenceFrames;
  for (DecodedPictureEntry& entry : m_cEntries) {
    if (entry.isReference() && excess-- > 0) entry.referenceFields = 0;
  }
}

// The commands are checked, but the base representations of this layer live as long as their frames.
ResultCode DecodedPictureStore::markBaseRepresentations(const SliceHeader& header) {
  for (const MarkingCommand& command : header.baseMarking.commands) {
    if (command.operation != MarkingOperation::UnmarkShortTerm) return refuseMarkingOperation();
    // Called for its report alone; the result is not used.
    findMarkingTarget(header, command);
  }
  return ResultCode::Ok;
}

DecodedPictureStore::NamedPicture DecodedPictureStore::findMarkingTarget(const SliceHeader& header,
                                                                         const MarkingCommand& command) const {
  // Value 0 means the picture just before. In frame 5 that is picNum 4; in a field of frame 5 the
  // current number is 11, and 10 names the opposite field of the same frame.
  const int currPicNum = header.field_pic_flag ? 2 * header.frame_num + 1 : header.frame_num;
  const NamedPicture target = findByPicNum(header, currPicNum - 1 - command.value);
  if (target.index < 0) reportMissingMarkingTarget();
  return target;
}

// Clause 8.2.4.1. `picNum` counts modulo MaxPicNum.
DecodedPictureStore::NamedPicture DecodedPictureStore::findByPicNum(const SliceHeader& header, int picNum) const {
  // Negative numbers wrap: -1 becomes 15 with a MaxFrameNum of 16.
  const int frameNum = (picNum >> header.field_pic_flag) & (header.getSps().getMaxFrameNum() - 1);
  const PicStructure own = header.getPicStructure();
  // The search runs from the newest entry back and ends at -1 if there is no match. For fields, an
  // odd number means the same parity and an even one the opposite.
  int index = static_cast<int>(m_cEntries.size()) - 1;
  while (index >= 0 && !(m_cEntries[index].isReference() && m_cEntries[index].frameNum == frameNum)) --index;
  return {index, isField(own) && picNum % 2 == 0 ? oppositeField(own) : own};
}

// Nothing that is still to come precedes a frame that is no longer a reference, so output may go up to the first one.
ResultCode DecodedPictureStore::bumpOutput() {
  const auto isFull = [&] { return std::ssize(m_cEntries) > m_iCapacity; };
  // Each round writes and releases at least the frame that set the limit, so the loop comes to an
  // end.
  while (isFull() || outputsAtOnce()) {
    int limit = INT_MAX;
    for (const DecodedPictureEntry& entry : m_cEntries) {
      // Non-reference entries have a frame here only because releaseFinishedEntries has removed
      // the gap fillers among them. It must therefore run before this method.
      if (!entry.isReference()) limit = std::min(limit, entry.frame->getPoc());
    }
    // Only references are left, and output would not free any of them.
    if (limit == INT_MAX) break;
    // References up to the limit are written too. With references at 0 and 8 and another frame at
    // 4, this writes 0 and 4, and then only 4 is released.
    TRY(outputUpTo(limit));
    releaseFinishedEntries();
  }
  return isFull() ? reportFailure(ResultCode::Failure, "more reference frames than the level allows") : ResultCode::Ok;
}

ResultCode DecodedPictureStore::outputUpTo(int poc) {
  std::vector<DecodedPictureEntry*> due;
  for (DecodedPictureEntry& entry : m_cEntries) {
    if (entry.waitsForOutput && entry.frame->getPoc() <= poc) due.push_back(&entry);
  }
  std::ranges::stable_sort(due, {}, [](const DecodedPictureEntry* entry) { return entry->frame->getPoc(); });
  for (DecodedPictureEntry* entry : due) {
    // Cleared even if the frame is then left out, so that its entry can be released.
    entry->waitsForOutput = false;
    if (!m_pcSink) continue;
    // A frame whose place in output order has been written past: output that waits as clause C.4.5.3 has it still
    // writes a frame that arrives late in its place, but output that went ahead, or a second frame of the same order
    // count, leaves it out rather than write it out of order.
    const int entryPoc = entry->frame->getPoc();
    if (entryPoc <= m_iLastOutputPoc) {
      ++m_iPassedFrames;
      continue;
    }
    TRY(m_pcSink->putPicture({entry->frame->getPlanes(), m_cFormat, entryPoc}));
    // Shared ownership keeps the last frame written alive after its entry is gone.
    m_pcLastOutput = entry->frame;
    m_iLastOutputPoc = entryPoc;
  }
  return ResultCode::Ok;
}

void DecodedPictureStore::releaseFinishedEntries() {
  for (DecodedPictureEntry& entry : m_cEntries) {
    // A frame that only waits for output needs nothing but its samples, so its base
    // representation, lower qualities and records are let go early.
    if (!entry.isReference()) entry = {.frame = entry.frame, .waitsForOutput = entry.waitsForOutput};
    if (entry.baseRepresentationExpired) entry.baseRepresentation = nullptr;
  }
  std::erase_if(m_cEntries,
                [](const DecodedPictureEntry& entry) { return !entry.isReference() && !entry.waitsForOutput; });
}

int DecodedPictureStore::getCapacity(const SeqParameterSet& sps) const {
  // A level limit of 4 frames gives 7, as long as kMaxReferenceFrames is not lower.
  return std::min(sps.getMaxDpbFrames() + kFramesBeyondLevel, kMaxReferenceFrames);
}

ResultCode DecodedPictureStore::reportLostPictures(int count) const {
  std::printf("\n  LOST PICTURES: %d\n", count);
  // Decoding goes on after lost pictures, so this counts as success.
  return ResultCode::Ok;
}

ResultCode DecodedPictureStore::reportMissingReference() const {
  std::printf("RPLR : Short Term Picture Not Available\n");
  return ResultCode::Unavailable;
}

void DecodedPictureStore::reportMissingMarkingTarget() const { std::printf("\nMMCO not possible\n"); }

// Without long-term pictures these have nothing to act on.
bool DecodedPictureStore::passesOver(MarkingOperation operation) const {
  return operation == MarkingOperation::UnmarkLongTerm || operation == MarkingOperation::SetMaxLongTermIndex;
}

ResultCode DecodedPictureStore::refuseMarkingOperation() {
  std::fprintf(stderr, "\nERROR: MMCO COMMAND currently not supported in the software\n\n");
  return ResultCode::Failure;
}

}  // namespace quarvel
