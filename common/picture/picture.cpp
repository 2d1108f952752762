/*
 * Builds a frame together with its two field views and keeps their POCs, search planes and block
 * map consistent. The frame owns the sample memory and both fields; all three hold the same table
 * of view pointers, through which a call on one of them reaches the others. Writing samples
 * through one view therefore changes what another shows, and the copy functions drop the search
 * planes of all three.
 */
#include "common/picture/picture.h"

#include "common/syntax/slice_header.h"

namespace quarvel {
namespace {

constexpr PicStructure kFields[] = {PicStructure::TopField, PicStructure::BottomField};

VideoFormat fieldFormat(VideoFormat format) {
  format.height /= 2;
  return format;
}

}  // namespace

Picture::Picture(const VideoFormat& format) {
  const PictureLayout layout(format);
  m_cSamples = ZeroedBlock<Sample>(layout.getSampleCount());
  PictureBuffer::operator=({layout.getView(m_cSamples.data(), PicStructure::Frame), format, PicStructure::Frame});
  for (const PicStructure field : kFields) m_apcFields[structureIndex(field)].reset(new Picture(*this, layout, field));
  // The order must match structureIndex(), with the frame last. The table holds plain pointers, so
  // the frame must stay at its address.
  m_apcViews = {m_apcFields[0].get(), m_apcFields[1].get(), this};
  for (const auto& field : m_apcFields) field->m_apcViews = m_apcViews;
}

Picture::Picture(Picture& frame, const PictureLayout& layout, PicStructure field)
    : PictureBuffer(layout.getView(frame.m_cSamples.data(), field), fieldFormat(layout.getFormat()), field) {}

void Picture::setFieldPoc(PicStructure field, int poc) {
  Picture &own = getView(field), &frame = getView(PicStructure::Frame);
  const Picture& other = getView(oppositeField(field));
  own.m_iPoc = poc;
  // The other field counts once its POC is known. With top 8 and bottom 9 the frame has 8; setting
  // top to 12 then gives min(12, 9) = 9.
  frame.m_iPoc = other.m_bPocValid ? std::min(poc, other.m_iPoc) : poc;
  own.m_bPocValid = frame.m_bPocValid = true;
}

void Picture::setPoc(int topPoc, int bottomPoc) {
  setFieldPoc(PicStructure::TopField, topPoc);
  setFieldPoc(PicStructure::BottomField, bottomPoc);
}

void Picture::setPocFromSlice(const SliceHeader& slice) {
  for (const PicStructure field : kFields) {
    // A frame slice matches neither opposite field and sets both POCs; a field slice sets its own.
    if (slice.getPicStructure() != oppositeField(field)) setFieldPoc(field, slice.getPoc(field));
  }
}

void Picture::clearPoc() {
  // The old numbers remain, but setFieldPoc no longer takes them into the frame's minimum.
  for (Picture* view : m_apcViews) view->m_bPocValid = false;
}

void Picture::copyAll(const Picture& other) {
  copyStructure(other, PicStructure::Frame);
  for (size_t view = 0; view < m_apcViews.size(); ++view) {
    // Values and flags are copied view by view, so a field whose POC is unknown in the source
    // becomes unknown here too.
    m_apcViews[view]->m_iPoc = other.m_apcViews[view]->m_iPoc;
    m_apcViews[view]->m_bPocValid = other.m_apcViews[view]->m_bPocValid;
  }
  getBlockMap() = other.getBlockMap();
}

void Picture::copyStructure(const Picture& other, PicStructure structure) {
  getView(structure).copy(other.getView(structure));
  invalidateSearchPlanes();
}

void Picture::invalidateSearchPlanes() {
  for (Picture* view : m_apcViews) view->m_cSearchPlanes.valid = false;
}

void Picture::allocateBlockMap() {
  const VideoFormat& format = getFrame().getFormat();
  getBlockMap().resize(static_cast<size_t>(format.width / 4) * (format.height / 4));
}

}  // namespace quarvel
