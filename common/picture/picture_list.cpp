/*
 * Fills reference lists of bounded size and derives the field lists of an MBAFF frame from its
 * frame lists, which must be complete by then.
 */
#include "common/picture/picture_list.h"

namespace quarvel {

ResultCode PictureList::append(const Picture* picture) {
  if (m_iSize == kCapacity) return ResultCode::Failure;
  m_apcEntries[m_iSize++] = picture;
  return ResultCode::Ok;
}

void ReferenceLists::reset() {
  for (auto& lists : m_aacLists) {
    for (PictureList& list : lists) list.reset();
  }
}

// Clause 8.4.2.1: each frame gives its field of the macroblock's parity, then the other one.
void ReferenceLists::makeFieldPictureLists() {
  for (int list = 0; list < 2; ++list) {
    const PictureList& frames = get(PicStructure::Frame, list);
    for (const PicStructure parity : {PicStructure::TopField, PicStructure::BottomField}) {
      PictureList& fields = get(parity, list);
      fields.reset();
      // For the top parity, frames A and B give A top, A bottom, B top, B bottom. A missing frame
      // still takes two null entries, so that index / 2 remains the frame's position.
      for (int index = 0; index < 2 * frames.getSize(); ++index) {
        const Picture* frame = frames.getEntry(index / 2);
        const PicStructure field = index % 2 == 0 ? parity : oppositeField(parity);
        // A list holds the fields of 32 frames; those of later frames are dropped.
        if (fields.append(frame ? &frame->getView(field) : nullptr) != ResultCode::Ok) break;
      }
    }
  }
}

}  // namespace quarvel
