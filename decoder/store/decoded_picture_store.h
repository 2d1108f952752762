#pragma once

#include <climits>
#include <memory>
#include <span>
#include <vector>

#include "common/picture/picture_list.h"
#include "common/syntax/slice_header.h"
#include "decoder/store/decoded_picture_entry.h"
#include "decoder/store/picture_sink.h"
#include "decoder/store/pool.h"

namespace quarvel {

// The decoded picture buffer of the AVC layer: short-term marking (clause 8.2.5), reference lists (clause 8.2.4) and
// output in POC order. All headers given to one store have its video format.
class DecodedPictureStore {
 public:
  explicit DecodedPictureStore(const VideoFormat& format) : m_cFormat(format) {}
  virtual ~DecodedPictureStore() = default;

  // Without a sink, frames are only kept for reference. A flush hands over all that wait, and ends the output.
  void startOutput(PictureSink& sink) { m_pcSink = &sink; }
  ResultCode flush();

  // Opens a frame, or the second field of the current one. An IDR picture empties the store first.
  ResultCode initPicture(const SliceHeader& header);
  bool isSecondField() const { return m_bSecondField; }
  // Whether the field is the second of the current frame: of the other parity and the same frame_num, as clause 7.4.3
  // pairs them, and with no other frame between the two in output order. Such a frame shows that the field's own
  // first field was lost, and the current frame's second.
  bool completesFrame(const SliceHeader& header) const;
  // Clause 7.4.3: a picture repeats the frame_num of the reference picture before it only as the second field of its
  // frame. One that does so elsewhere stands where its stream never put it.
  bool repeatsFrameNum(const SliceHeader& header) const;
  // Frames that the output had passed when they were due: their order counts are not above that of a frame written
  // before them since the last IDR picture.
  int getPassedFrames() const { return m_iPassedFrames; }
  DecodedPictureEntry& getCurrent() { return m_cEntries.back(); }
  // Further versions of the current frame, made on first use.
  Picture& getBaseRepresentation(const SliceHeader& header) {
    return provideVersion(getCurrent().baseRepresentation, header);
  }
  Picture& getLowerQuality(const SliceHeader& header) {
    return provideVersion(getCurrent().lowerQualities[header.quality_level], header);
  }

  // Marks the current picture and its references, and outputs frames while the store is too full.
  ResultCode storePicture(const SliceHeader& header);
  // A picture that has been opened but not stored is never output.
  void dropUnfinishedPicture();
  // Between access units, where the current frame has only its first field: that frame is never output, and a picture
  // that may predict from it has lost a reference picture. The next field opens a frame of its own.
  void dropLoneField();

  ResultCode initSliceLists(const SliceHeader& header, ReferenceLists& lists) const;
  // For debugging: the structure and the order count of each picture, on standard output.
  static void printList(const PictureList& pictures, int list);
  // The reference frame of that order count, or null.
  const DecodedPictureEntry* findByPoc(int poc) const;
  // The entry that a picture of a reference list belongs to, or null.
  const DecodedPictureEntry* findEntryOf(const Picture* picture) const;

 protected:
  // A frame or field that a picture number names.
  struct NamedPicture {
    int index = -1;  // of its entry; -1 when there is none
    PicStructure structure = PicStructure::Frame;
  };

  NamedPicture findByPicNum(const SliceHeader& header, int picNum) const;
  NamedPicture findMarkingTarget(const SliceHeader& header, const MarkingCommand& command) const;
  static ResultCode refuseMarkingOperation();

  // Where the scalable layers differ.
  virtual int getCapacity(const SeqParameterSet& sps) const;
  virtual ResultCode reportLostPictures(int count) const;
  virtual ResultCode reportMissingReference() const;
  virtual void reportMissingMarkingTarget() const;
  virtual bool passesOver(MarkingOperation operation) const;
  virtual bool outputsAtOnce() const { return false; }
  virtual bool honoursNoOutputOfPriorPics() const { return true; }
  virtual ResultCode markBaseRepresentations(const SliceHeader& header);

  std::vector<DecodedPictureEntry> m_cEntries;  // in decoding order

 private:
  using EntryList = std::vector<const DecodedPictureEntry*>;

  Picture& provideVersion(std::shared_ptr<Picture>& version, const SliceHeader& header);
  ResultCode startSequence(const SliceHeader& header);
  ResultCode fillFrameNumGap(const SliceHeader& header);
  ResultCode markReferences(const SliceHeader& header);
  ResultCode applyMmco(const SliceHeader& header);
  void markSlidingWindow();
  ResultCode bumpOutput();
  ResultCode outputUpTo(int poc);
  void releaseFinishedEntries();

  EntryList orderReferences(const SliceHeader& header, int list) const;
  ResultCode nameReorderedPictures(const SliceHeader& header, int list, std::vector<NamedPicture>& named) const;
  bool mayTakeNonExisting(const SliceHeader& header, int list, std::span<const NamedPicture> named) const;
  void reorderList(const SliceHeader& header, std::span<const NamedPicture> named,
                   std::vector<const Picture*>& pictures) const;

  VideoFormat m_cFormat;
  PictureSink* m_pcSink = nullptr;
  Pool<Picture> m_cFrames;
  std::shared_ptr<Picture> m_pcLastOutput;  // the sink may still read it
  int m_iCapacity = 0;
  int m_iMaxReferenceFrames = 1;
  int m_iPrevRefFrameNum = 0;
  int m_iLastOutputPoc = INT_MIN;  // since the last IDR picture
  int m_iPassedFrames = 0;
  unsigned m_uiMissingField = 0;  // of the current frame, after its first field
  bool m_bSecondField = false;
  bool m_bUnfinished = false;  // the current picture is open
};

}  // namespace quarvel
