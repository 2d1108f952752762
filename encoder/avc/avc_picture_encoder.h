#pragma once

#include <array>
#include <list>

#include "common/macroblock/macroblock_data_array.h"
#include "common/syntax/poc_state.h"
#include "encoder/avc/avc_sequence.h"
#include "encoder/bitstream/encoder_output.h"
#include "encoder/slice/slice_data_encoder.h"

namespace quarvel {

// The plain H.264 encoder of the single-layer mode: one slice for each picture, in the order of the sequence format.
class AvcPictureEncoder {
 public:
  AvcPictureEncoder(const EncoderConfig& config, EncoderOutput& output);

  ResultCode writeParameterSets();
  // Takes the next frame in display order, and codes every picture that was waiting for it.
  ResultCode process(const SourceFrames& frames);
  ResultCode finish() const;

 private:
  // A frame from its arrival until it is written and no reference any more.
  struct HeldFrame {
    explicit HeldFrame(const VideoFormat& format) : picture(format), records(format) {}

    int frameNumber = 0;
    bool coded = false;
    Picture picture;  // the source, then the reconstruction
    MacroblockDataArray records;
  };

  HeldFrame* findFrame(int64_t frameNumber);
  double getQp(const FrameSpec& frame) const;
  SliceHeader initSliceHeader(const PicturePlan& plan);
  ResultCode buildRefLists(const PicturePlan& plan, ReferenceLists& lists);
  ResultCode encodePicture(const PicturePlan& plan, HeldFrame& frame);
  ResultCode writeNestingSei();
  ResultCode closeNalUnit();
  void printPicture(const SliceHeader& header, const Picture& picture, int64_t bytes);
  ResultCode outputAndRelease();

  const EncoderConfig& m_rcConfig;
  EncoderOutput& m_rcOutput;
  SharedSps m_pcSps;
  SharedPps m_pcPps;
  AvcSequence m_cSequence;
  PocState m_cPocState;
  EncoderControlManager m_cTools;
  SliceDataEncoder m_cSliceEncoder;

  std::list<HeldFrame> m_acHeld;
  std::list<HeldFrame> m_acSpare;
  Picture m_cSource;  // of the picture being coded
  int m_iFramesReceived = 0;
  int m_iFramesWritten = 0;

  int m_iPicturesCoded = 0;
  int64_t m_iTotalBytes = 0;
  std::array<double, kPlanes> m_adPsnrSum{};
};

}  // namespace quarvel
