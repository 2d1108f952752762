/*
 * Adapts the decoded picture store to a scalable layer by overriding its hooks. The capacity
 * follows from the level and the reference count, and a lost or missing picture gives Unavailable
 * after a message. Marking sets only an expiry flag on an entry.
 */
#include "decoder/store/layer_picture_buffer.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace quarvel {

int LayerPictureBuffer::getCapacity(const SeqParameterSet& sps) const {
  constexpr int kSpareFrames = 4;
  const unsigned levelFrames = clip3(1, kMaxReferenceFrames, sps.getMaxDpbFrames());
  const int references = std::min<int>(sps.num_ref_frames, levelFrames);
  // With a level limit of 13 frames and 13 references, 8 + 4 gives 12, so 13 + 1 = 14 wins.
  return std::max<int>(std::bit_floor(levelFrames) + kSpareFrames, references + 1);
}

ResultCode LayerPictureBuffer::reportLostPictures(int count) const {
  std::printf("\nLOST PICTURES = %d\n", count);
  return ResultCode::Unavailable;
}

ResultCode LayerPictureBuffer::reportMissingReference() const {
  std::fprintf(stderr, "\nERROR: MISSING PICTURE !!!!\n\n");
  return ResultCode::Unavailable;
}

// Expired representations go once the frame is complete: its second field still predicts from them.
ResultCode LayerPictureBuffer::markBaseRepresentations(const SliceHeader& header) {
  if (!header.baseMarking.adaptive_ref_pic_marking_mode_flag) {
    // Entries are in decoding order, so the first match is the oldest. Skipping the current
    // frame_num protects the frame being decoded.
    const auto oldest = std::ranges::find_if(m_cEntries, [&](const DecodedPictureEntry& entry) {
      return entry.baseRepresentation && entry.frameNum != header.frame_num;
    });
    if (oldest != m_cEntries.end()) oldest->baseRepresentationExpired = true;
  }
  for (const MarkingCommand& command : header.baseMarking.commands) {
    if (command.operation != MarkingOperation::UnmarkShortTerm) return refuseMarkingOperation();
    if (const NamedPicture target = findMarkingTarget(header, command); target.index >= 0) {
      m_cEntries[target.index].baseRepresentationExpired = true;
    }
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
