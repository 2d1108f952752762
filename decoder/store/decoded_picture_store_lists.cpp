#include <algorithm>
#include <cstdio>

#include "common/base/report.h"
#include "decoder/store/decoded_picture_store.h"

namespace quarvel {
namespace {

using Entries = std::span<const DecodedPictureEntry* const>;
using Pictures = std::vector<const Picture*>;

Pictures takePictures(Entries entries, const SliceHeader& header, PicStructure structure) {
  Pictures pictures;
  for (const DecodedPictureEntry* entry : entries) {
    if (entry->canPredict(structure)) pictures.push_back(&entry->getReference(header, structure));
  }
  return pictures;
}

// A field takes fields of its own and of the other parity in turn (clause 8.2.4.2.5).
Pictures toFieldList(Entries entries, const SliceHeader& header) {
  const PicStructure structure = header.getPicStructure();
  const Pictures same = takePictures(entries, header, structure);
  const Pictures opposite = takePictures(entries, header, oppositeField(structure));
  Pictures fields;
  for (size_t index = 0; index < std::max(same.size(), opposite.size()); ++index) {
    if (index < same.size()) fields.push_back(same[index]);
    if (index < opposite.size()) fields.push_back(opposite[index]);
  }
  return fields;
}

}  // namespace

ResultCode DecodedPictureStore::initSliceLists(const SliceHeader& header, ReferenceLists& lists) const {
  lists.reset();
  std::array<Pictures, 2> pictures;
  for (int list = 0; list < header.getNumLists(); ++list) {
    const EntryList entries = orderReferences(header, list);
    pictures[list] =
        header.field_pic_flag ? toFieldList(entries, header) : takePictures(entries, header, PicStructure::Frame);
  }
  if (pictures[1].size() > 1 && pictures[1] == pictures[0]) std::swap(pictures[1][0], pictures[1][1]);

  for (int list = 0; list < header.getNumLists(); ++list) {
    std::vector<NamedPicture> named;
    TRY(nameReorderedPictures(header, list, named));
    if (mayTakeNonExisting(header, list, named)) return reportMissingReference();
    reorderList(header, named, pictures[list]);
    pictures[list].resize(std::min<size_t>(pictures[list].size(), header.getNumRefIdxActive(list)));
    for (const Picture* picture : pictures[list]) TRY(lists.get(header.getPicStructure(), list).append(picture));
  }
  if (header.isMbaffFrame()) lists.makeFieldPictureLists();
  return ResultCode::Ok;
}

// P slices take the most recent frame first; B slices go outwards from their own order count, list 0 into the past.
DecodedPictureStore::EntryList DecodedPictureStore::orderReferences(const SliceHeader& header, int list) const {
  EntryList entries;
  for (auto entry = m_cEntries.rbegin(); entry != m_cEntries.rend(); ++entry) {
    if (entry->frame && entry->isReference()) entries.push_back(&*entry);
  }
  if (header.isB()) {
    std::ranges::stable_sort(entries, {}, [&](const DecodedPictureEntry* entry) {
      const int distance = entry->frame->getPoc() - header.getPoc();
      return std::pair((distance > 0) == (list == 0), std::abs(distance));
    });
  }
  return entries;
}

// Clause 8.2.4.3.1.
ResultCode DecodedPictureStore::nameReorderedPictures(const SliceHeader& header, int list,
                                                      std::vector<NamedPicture>& named) const {
  const int picNumMask = (header.getSps().getMaxFrameNum() << header.field_pic_flag) - 1;
  int picNum = header.field_pic_flag ? 2 * header.frame_num + 1 : header.frame_num;
  for (const ReorderingCommand& command : header.reordering[list].commands) {
    if (command.operation == ReorderingOperation::LongTerm) {
      return reportFailure(ResultCode::Failure, "long-term reference pictures are not supported");
    }
    const int difference = (command.value & picNumMask) + 1;
    picNum = (picNum + (command.operation == ReorderingOperation::Add ? difference : -difference)) & picNumMask;
    const NamedPicture picture = findByPicNum(header, picNum);
    if (picture.index < 0 || !m_cEntries[picture.index].canPredict(picture.structure)) return reportMissingReference();
    named.push_back(picture);
  }
  return ResultCode::Ok;
}

// Clause 8.2.5.2: a frame that only fills a gap in frame_num is never predicted from, so a slice whose active entries
// may come from it has lost a reference picture. Those entries are the ones that the commands leave to the initial
// list. Such a frame has no order count, so its place in the list of a B slice is unknown, and that in a field list is
// not worked out; in the list of a P frame it has the place of its frame_num.
bool DecodedPictureStore::mayTakeNonExisting(const SliceHeader& header, int list,
                                             std::span<const NamedPicture> named) const {
  const auto isNonExisting = [](const DecodedPictureEntry& entry) { return entry.isReference() && !entry.frame; };
  int position = static_cast<int>(named.size());
  const int active = header.getNumRefIdxActive(list);
  if (position >= active || std::ranges::none_of(m_cEntries, isNonExisting)) return false;
  if (!header.isP() || header.field_pic_flag) return true;

  for (int index = static_cast<int>(m_cEntries.size()) - 1; index >= 0 && position < active; --index) {
    const bool isNamed = std::ranges::find(named, index, &NamedPicture::index) != named.end();
    if (!m_cEntries[index].isReference() || isNamed) continue;
    if (isNonExisting(m_cEntries[index])) return true;
    ++position;
  }
  return false;
}

void DecodedPictureStore::reorderList(const SliceHeader& header, std::span<const NamedPicture> named,
                                      Pictures& pictures) const {
  int position = 0;
  for (const NamedPicture& picture : named) {
    const Picture* reference = &m_cEntries[picture.index].getReference(header, picture.structure);
    pictures.erase(std::remove(pictures.begin() + position, pictures.end(), reference), pictures.end());
    pictures.insert(pictures.begin() + position++, reference);
  }
}

void DecodedPictureStore::printList(const PictureList& pictures, int list) {
  constexpr const char* kStructureNames[] = {"TOP_FIELD", "BOT_FIELD", "FRAME"};
  std::printf("LIST_%d={", list);
  for (const Picture* picture : pictures.getEntries()) {
    if (picture)
      std::printf(" %s POC=%4d,", kStructureNames[structureIndex(picture->getStructure())], picture->getPoc());
  }
  std::printf(" }\n");
}

const DecodedPictureEntry* DecodedPictureStore::findByPoc(int poc) const {
  const auto found = std::ranges::find_if(m_cEntries, [=](const DecodedPictureEntry& entry) {
    return entry.frame && entry.isReference() && entry.frame->getPoc() == poc;
  });
  return found != m_cEntries.end() ? &*found : nullptr;
}

const DecodedPictureEntry* DecodedPictureStore::findEntryOf(const Picture* picture) const {
  if (!picture) return nullptr;
  const auto found = std::ranges::find_if(
      m_cEntries, [=](const DecodedPictureEntry& entry) { return entry.holds(&picture->getFrame()); });
  return found != m_cEntries.end() ? &*found : nullptr;
}

}  // namespace quarvel
