/*
 * Models which frames a decoder holds while the sequence is coded, without any samples. For each
 * picture buildRefLists comes first and reads the state as the previous pictures left it;
 * storePicture then marks references, queues the picture for output and bumps frames out while the
 * buffer is too full. References and waiting frames are kept apart, and a frame may be in both
 * lists. A fault can leave the state half updated, so the sequence is not to be continued after
 * one.
 */
#include "encoder/avc/encoder_picture_buffer.h"

#include <algorithm>
#include <cstdlib>

namespace quarvel {

// For small pictures a level holds hundreds of frames; the decoder keeps fewer, three of them as spares.
constexpr int kMaxHeldFrames = kMaxReferenceFrames - 3;

EncoderPictureBuffer::EncoderPictureBuffer(const SeqParameterSet& sps)
    : m_iCapacity(std::min(sps.getMaxDpbFrames(), kMaxHeldFrames)),
      m_iMaxRefFrames(sps.num_ref_frames),
      m_iMaxFrameNum(sps.getMaxFrameNum()) {}

bool EncoderPictureBuffer::isReference(int frameNumber) const {
  return std::ranges::find(m_acReferences, frameNumber, &Reference::frameNumber) != m_acReferences.end();
}

auto EncoderPictureBuffer::findReference(int frameNum) const -> std::vector<Reference>::const_iterator {
  // Adding the modulus first keeps the remainder from going negative: with 16 values, frame_num 2
  // and a step of -3 give -1, which wraps to 15. Callers must not pass less than -m_iMaxFrameNum.
  return std::ranges::find(m_acReferences, (frameNum + m_iMaxFrameNum) % m_iMaxFrameNum, &Reference::frameNum);
}

// Clause 8.2.4.2.1.
std::vector<int> EncoderPictureBuffer::buildPList() const {
  std::vector<int> list;
  // Inserting at the front turns the oldest-first storage round, so the reference coded last gets
  // index 0.
  for (const Reference& reference : m_acReferences) list.insert(list.begin(), reference.frameNumber);
  return list;
}

// Clause 8.2.4.2.3.
FrameLists EncoderPictureBuffer::buildBLists(int64_t frameNumber) const {
  FrameLists lists;
  lists.fill(buildPList());
  const auto distance = [=](int other) { return std::abs(other - frameNumber); };
  // The pair sorts by side first and by distance second. For picture 4 with references 0, 2, 6 and
  // 8, list 0 becomes 2, 0, 6, 8 and list 1 becomes 6, 8, 2, 0.
  std::ranges::sort(lists[0], {}, [&](int other) { return std::pair(other > frameNumber, distance(other)); });
  std::ranges::sort(lists[1], {}, [&](int other) { return std::pair(other < frameNumber, distance(other)); });
  // The lists are equal when all references lie on one side. The swap then gives index 0 a
  // different picture in each list.
  if (lists[1].size() > 1 && lists[0] == lists[1]) std::swap(lists[1][0], lists[1][1]);
  return lists;
}

// Clause 8.2.4.3.1.
SequenceFault EncoderPictureBuffer::reorderList(const std::vector<int>& steps, std::vector<int>& list) const {
  // Steps are chained: the first counts from the current frame_num, later ones from the picture
  // named before. From frame_num 5, steps -2 and 1 name 3 and then 4.
  int frameNum = m_iFrameNum;
  for (size_t index = 0; index < steps.size(); index++) {
    if (std::abs(steps[index]) > m_iMaxFrameNum) return SequenceFault::MissingReordered;
    const auto reference = findReference(frameNum + steps[index]);
    if (reference == m_acReferences.end()) return SequenceFault::MissingReordered;
    if (index >= list.size()) return SequenceFault::TooManyReorderings;
    // Moves the named picture to this index and leaves the entries before it alone: naming 2 first
    // turns 6, 4, 2 into 2, 6, 4. Naming 2 again finds nothing to remove behind index 0, so the
    // list grows to 2, 2, 6, 4.
    list.erase(std::remove(list.begin() + index, list.end(), reference->frameNumber), list.end());
    list.insert(list.begin() + index, reference->frameNumber);
    frameNum = reference->frameNum;
  }
  return SequenceFault::None;
}

SequenceFault EncoderPictureBuffer::buildRefLists(const FrameSpec& frame, std::array<int, 2> activeCounts,
                                                  FrameLists& lists) const {
  // frame_num has come full circle while a reference still carries it, and a decoder could not
  // tell the two apart.
  if (findReference(m_iFrameNum) != m_acReferences.end()) return SequenceFault::FrameNumReused;
  lists = frame.isB() ? buildBLists(frame.frameNumber) : FrameLists{};
  if (frame.isP()) lists[0] = buildPList();
  for (int index = 0; index < 2 && !lists[index].empty(); index++) {
    std::vector<int>& list = lists[index];
    const std::vector<int>& steps = frame.reorderings[index];
    if (const SequenceFault fault = reorderList(steps, list); fault != SequenceFault::None) return fault;
    // Cutting after the reordering lets a command bring a reference from beyond the active count
    // into the list.
    if (std::ssize(list) > activeCounts[index]) list.resize(activeCounts[index]);
    if (steps.size() > list.size()) return SequenceFault::TooManyReorderings;
  }
  return SequenceFault::None;
}

SequenceFault EncoderPictureBuffer::applyMmco(const std::vector<int>& differencesMinus1) {
  for (int differenceMinus1 : differencesMinus1) {
    // Every difference counts from the current frame_num, so 0 names the one just before it. An
    // entry is erased at once, and naming it twice therefore gives MissingUnmarked.
    if (differenceMinus1 >= m_iMaxFrameNum) return SequenceFault::MissingUnmarked;
    const auto reference = findReference(m_iFrameNum - differenceMinus1 - 1);
    if (reference == m_acReferences.end()) return SequenceFault::MissingUnmarked;
    m_acReferences.erase(reference);
  }
  return SequenceFault::None;
}

void EncoderPictureBuffer::slidingWindow() {
  if (std::ssize(m_acReferences) == m_iMaxRefFrames) m_acReferences.erase(m_acReferences.begin());
}

SequenceFault EncoderPictureBuffer::markReferences(const FrameSpec& frame) {
  if (!frame.unmarkings || frame.isIdr()) {
    slidingWindow();
  } else if (const SequenceFault fault = applyMmco(*frame.unmarkings); fault != SequenceFault::None) {
    return fault;
  }
  // The picture is added after the marking, so it cannot be dropped by its own window. Only
  // references move frame_num on; pictures that follow without being references share one value.
  m_acReferences.push_back({static_cast<int>(frame.frameNumber), m_iFrameNum});
  m_iFrameNum = (m_iFrameNum + 1) % m_iMaxFrameNum;
  return std::ssize(m_acReferences) > m_iMaxRefFrames ? SequenceFault::TooManyReferences : SequenceFault::None;
}

// A full buffer outputs frames until one that is no reference has left it (clause C.4.5.3).
SequenceFault EncoderPictureBuffer::bumpOutput() {
  const auto countHeld = [this] {
    // A reference that also waits for output takes one frame, so waiting frames count only if they
    // are no references.
    return std::ssize(m_acReferences) +
           std::ranges::count_if(m_aiWaiting, [this](int frame) { return !isReference(frame); });
  };
  while (countHeld() > m_iCapacity) {
    // Output has to follow display numbers without a gap. If 2 is due but 4 is the lowest that
    // waits, 2 has not been coded yet and would come too late. Putting out a reference frees no
    // frame, so the loop goes on.
    if (m_aiWaiting.front() != m_iNextOutput++) return SequenceFault::OutputOrder;
    m_aiWaiting.erase(m_aiWaiting.begin());
  }
  return SequenceFault::None;
}

SequenceFault EncoderPictureBuffer::storePicture(const FrameSpec& frame) {
  if (frame.isReference()) {
    if (const SequenceFault fault = markReferences(frame); fault != SequenceFault::None) return fault;
  }
  const int frameNumber = static_cast<int>(frame.frameNumber);
  // The new picture joins the queue before the bumping, so one that is no reference and next in
  // display order can leave at once.
  m_aiWaiting.insert(std::ranges::upper_bound(m_aiWaiting, frameNumber), frameNumber);
  return bumpOutput();
}

}  // namespace quarvel
