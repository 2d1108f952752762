#pragma once

#include <array>
#include <vector>

#include "common/syntax/seq_parameter_set.h"
#include "encoder/config/sequence_format.h"

namespace quarvel {

// What can be wrong with a well-formed sequence format, given the other parameters.
enum class SequenceFault {
  None,
  // Commands that name a picture which is no reference.
  MissingReordered,
  MissingUnmarked,
  // Streams that could be written, but not decoded.
  PocStep,
  TooManyReorderings,
  TooManyReferences,
  FrameNumReused,
  OutputOrder,
};

// Display numbers of the references of a picture, by list.
using FrameLists = std::array<std::vector<int>, 2>;

// The decoded picture buffer of the single-layer mode as a decoder will see it: which frames it holds and why.
// It has no samples, so a whole sequence can be tried before any of it is coded.
class EncoderPictureBuffer {
 public:
  explicit EncoderPictureBuffer(const SeqParameterSet& sps);

  // For the picture that is stored next.
  int getFrameNum() const { return m_iFrameNum; }
  SequenceFault buildRefLists(const FrameSpec& frame, std::array<int, 2> activeCounts, FrameLists& lists) const;

  SequenceFault storePicture(const FrameSpec& frame);
  bool isReference(int frameNumber) const;

 private:
  struct Reference {
    int frameNumber;
    int frameNum;
  };

  std::vector<int> buildPList() const;
  FrameLists buildBLists(int64_t frameNumber) const;
  SequenceFault reorderList(const std::vector<int>& steps, std::vector<int>& list) const;
  SequenceFault markReferences(const FrameSpec& frame);
  SequenceFault applyMmco(const std::vector<int>& differencesMinus1);
  void slidingWindow();
  SequenceFault bumpOutput();
  std::vector<Reference>::const_iterator findReference(int frameNum) const;

  int m_iCapacity;
  int m_iMaxRefFrames;
  int m_iMaxFrameNum;
  int m_iFrameNum = 0;
  int m_iNextOutput = 0;
  std::vector<Reference> m_acReferences;  // oldest first
  std::vector<int> m_aiWaiting;           // the frames that are not output yet, in display order
};

}  // namespace quarvel
