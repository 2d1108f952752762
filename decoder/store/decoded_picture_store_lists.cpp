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
    TRY(reorderList(header, list, pictures[list]));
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
ResultCode DecodedPictureStore::reorderList(const SliceHeader& header, int list, Pictures& pictures) const {
  const int picNumMask = (header.getSps().getMaxFrameNum() << header.field_pic_flag) - 1;
  int picNum = header.field_pic_flag ? 2 * header.frame_num + 1 : header.frame_num;
  int position = 0;
  for (const ReorderingCommand& command : header.reordering[list].commands) {
    if (command.operation == ReorderingOperation::LongTerm) {
      return reportFailure(ResultCode::Unavailable, "long-term reference pictures are not supported");
    }
    const int difference = (command.value & picNumMask) + 1;
    picNum = (picNum + (command.operation == ReorderingOperation::Add ? difference : -difference)) & picNumMask;
    const NamedPicture named = findByPicNum(header, picNum);
    if (named.index < 0 || !m_cEntries[named.index].canPredict(named.structure)) return reportMissingReference();

    const Picture* picture = &m_cEntries[named.index].getReference(header, named.structure);
    pictures.erase(std::remove(pictures.begin() + position, pictures.end(), picture), pictures.end());
    pictures.insert(pictures.begin() + position++, picture);
  }
  return ResultCode::Ok;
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
