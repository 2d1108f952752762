/*
 * Encodes a single-layer stream from frames that arrive in display order but are coded in the
 * order of the sequence. writeParameterSets() comes first, as slices refer to its sets. process()
 * then holds each arriving frame and codes whatever pictures have their source, and finish()
 * prints averages over the totals gathered on the way. A held frame's picture starts as the source
 * and is overwritten by the reconstruction, which later pictures predict from. Frames move between
 * the held and the spare list, so their buffers are used again.
 */
#include "encoder/avc/avc_picture_encoder.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "common/base/report.h"
#include "common/io/bitstream_file_writer.h"
#include "encoder/headers/encoder_sei.h"

namespace quarvel {
namespace {

double lambdaOf(double qp) { return 0.85 * std::pow(2.0, (std::min(qp, 52.0) - 12) / 3); }

int nalRefIdcOf(const FrameSpec& frame) {
  if (!frame.isReference()) return 0;
  return frame.isIdr() ? kHighestNalRefIdc : frame.isB() ? 1 : 2;
}

void copyCommands(const FrameSpec& frame, SliceHeader& header) {
  // Even an empty set of unmarkings sets the flag, which replaces the decoder's sliding window by
  // explicit commands.
  if (frame.unmarkings) {
    header.marking.adaptive_ref_pic_marking_mode_flag = true;
    for (int value : *frame.unmarkings) header.marking.add(MarkingOperation::UnmarkShortTerm, value);
  }
  for (int list = 0; list < header.getNumLists(); list++) {
    for (int step : frame.reorderings[list]) {
      // The sign gives the direction, and the distance is coded less one: a step of -3 becomes
      // Subtract with 2.
      header.reordering[list].add(step > 0 ? ReorderingOperation::Add : ReorderingOperation::Subtract,
                                  std::abs(step) - 1);
    }
  }
}

std::array<double, kPlanes> computePsnr(const Picture& picture, const Picture& source) {
  constexpr double kLosslessPsnr = 99.99;
  const VideoFormat& format = picture.getFormat();
  const std::array<double, kPlanes> errors = picture.getSquaredErrors(source.getPlanes());
  std::array<double, kPlanes> psnr;
  for (int plane = 0; plane < kPlanes; plane++) {
    const double peak = format.maxSample(plane);
    const double peakError = peak * peak * format.planeWidth(plane) * format.planeHeight(plane);
    // Without any error the ratio would divide by zero, so a fixed value stands in. At a peak of
    // 255, a mean squared error of 1 gives about 48.13 dB.
    psnr[plane] = errors[plane] == 0 ? kLosslessPsnr : 10 * std::log10(peakError / errors[plane]);
  }
  return psnr;
}

}  // namespace

AvcPictureEncoder::AvcPictureEncoder(const EncoderConfig& config, EncoderOutput& output)
    : m_rcConfig(config),
      m_rcOutput(output),
      m_pcSps(std::make_shared<SeqParameterSet>(createSps(config))),
      m_pcPps(std::make_shared<PicParameterSet>(createPps(config))),
      m_cSequence(config),
      m_cTools(config),
      m_cSliceEncoder(m_cTools),
      m_cSource(m_pcSps->getVideoFormat()) {}

ResultCode AvcPictureEncoder::closeNalUnit() {
  const ByteBuffer unit = m_cTools.getNalUnitWriter().closeNalUnit();
  m_iTotalBytes += std::ssize(kStartCode) + std::ssize(unit);
  return m_rcOutput.writeNalUnit(unit);
}

ResultCode AvcPictureEncoder::writeParameterSets() {
  if (m_cSequence.getIdrCount() != 1) {
    return reportFailure(ResultCode::Failure, "SequenceFormatString must give exactly one IDR picture");
  }
  NalUnitWriter& writer = m_cTools.getNalUnitWriter();
  TRY(writer.writeSps(*m_pcSps));
  TRY(closeNalUnit());
  TRY(writer.writePps(*m_pcPps));
  TRY(closeNalUnit());
  return m_rcConfig.m_bNestingSEI && m_rcConfig.m_bSceneInfo ? writeNestingSei() : ResultCode::Ok;
}

ResultCode AvcPictureEncoder::writeNestingSei() {
  TRY(m_cTools.getNalUnitWriter().writeSei(makeNestingSei()));
  return closeNalUnit();
}

// Null once the frame has been released. The pointer outlives moves within the lists, since
// splicing relinks nodes without copying them.
auto AvcPictureEncoder::findFrame(int64_t frameNumber) -> HeldFrame* {
  const auto found = std::ranges::find(m_acHeld, frameNumber, &HeldFrame::frameNumber);
  return found == m_acHeld.end() ? nullptr : &*found;
}

ResultCode AvcPictureEncoder::process(const SourceFrames& frames) {
  if (m_acSpare.empty()) m_acSpare.emplace_back(m_pcSps->getVideoFormat());
  m_acHeld.splice(m_acHeld.end(), m_acSpare, m_acSpare.begin());
  HeldFrame& arrived = m_acHeld.back();
  arrived.frameNumber = m_iFramesReceived++;
  // A spare frame still has the flag from its last use. Left set, outputAndRelease() would write
  // the source as if it were the reconstruction.
  arrived.coded = false;
  arrived.picture.importSamples(*frames[0]);
  arrived.picture.invalidateSearchPlanes();

  // A picture waits until its own frame has arrived. With the coding order 0, 4, 2, 1, 3, frames 1
  // to 3 are only held, and the arrival of 4 codes all four.
  while (m_cSequence.getUpcoming() && m_cSequence.getUpcoming()->frameNumber < m_iFramesReceived) {
    PicturePlan plan;
    TRY(m_cSequence.planUpcoming(plan));
    TRY(encodePicture(plan, *findFrame(plan.frame.frameNumber)));
    TRY(outputAndRelease());
  }
  return ResultCode::Ok;
}

double AvcPictureEncoder::getQp(const FrameSpec& frame) const {
  return m_rcConfig.m_cAvc.m_dBasisQP + m_rcConfig.m_cAvc.m_adDeltaLayerQuant[frame.layer];
}

SliceHeader AvcPictureEncoder::initSliceHeader(const PicturePlan& plan) {
  const FrameSpec& frame = plan.frame;
  const LoopFilterParams& filter = m_rcConfig.m_cLoopFilterParams;
  SliceHeader header(m_pcSps, m_pcPps);
  header.nal_ref_idc = nalRefIdcOf(frame);
  header.nal_unit_type = frame.isIdr() ? NalUnitType::IdrSlice : NalUnitType::Slice;
  header.temporal_level = frame.layer;
  header.slice_type = frame.isB() ? SliceType::B : frame.isP() ? SliceType::P : SliceType::I;
  header.frame_num = plan.frameNum;
  // The cast drops the fraction, so 28.6 is coded as QP 28, while encodePicture() derives lambda
  // from 28.6.
  header.setSliceQp(clip3(0, kMaxQp, static_cast<int>(getQp(frame))));
  for (int list = 0; list < 2; list++) header.num_ref_idx_active[list] = static_cast<int>(plan.lists[list].size());
  header.deblocking = {filter.m_iLoopFilterDisable, 2 * filter.m_iLoopFilterAlphaC0Offset,
                       2 * filter.m_iLoopFilterBetaOffset};
  header.setIdrPicture(frame.isIdr());
  // The only IDR picture is the first, where the flag changes nothing; 0 lets joined streams play whole.
  header.no_output_of_prior_pics_flag = false;
  m_cPocState.assignPoc(header, static_cast<int>(frame.frameNumber));
  copyCommands(frame, header);
  return header;
}

ResultCode AvcPictureEncoder::buildRefLists(const PicturePlan& plan, ReferenceLists& lists) {
  for (int list = 0; list < 2; list++) {
    for (int frameNumber : plan.lists[list]) {
      // The lookup relies on outputAndRelease() keeping every frame that the sequence still counts
      // as a reference.
      TRY(lists.get(PicStructure::Frame, list).append(&findFrame(frameNumber)->picture));
    }
  }
  return ResultCode::Ok;
}

ResultCode AvcPictureEncoder::encodePicture(const PicturePlan& plan, HeldFrame& frame) {
  SliceHeader header = initSliceHeader(plan);
  ReferenceLists lists;
  TRY(buildRefLists(plan, lists));
  // The source is saved before coding overwrites it in place, because printPicture() measures the
  // PSNR against it.
  m_cSource.copy(frame.picture);
  frame.picture.setPocFromSlice(header);
  frame.records.resetSliceState();
  if (!header.isIntra()) SliceDataEncoder::initWeightedPrediction(header, frame.picture, lists);

  // A B picture takes its co-located records from the first entry of list 1, so that list must not
  // be empty.
  const SliceContext slice{.header = header,
                           .lastMb = header.getPicSizeInMbs() - 1,
                           .records = frame.records,
                           .lists = &lists,
                           .colocated = header.isB() ? &findFrame(plan.lists[1].front())->records : nullptr};
  const int64_t bytesBefore = m_iTotalBytes;
  TRY(m_cTools.getNalUnitWriter().writeSliceHeader(header));
  TRY(m_cSliceEncoder.encodeAvcSlice(slice, frame.picture, lambdaOf(getQp(plan.frame))));
  TRY(closeNalUnit());

  // Filtering waits for the whole picture, since intra prediction within it uses unfiltered
  // samples. References and output need the filtered ones, so the frame counts as coded only
  // afterwards.
  m_cTools.getDeblockingFilter().filterPicture(header, frame.picture, frame.records);
  frame.coded = true;
  printPicture(header, frame.picture, m_iTotalBytes - bytesBefore);
  return ResultCode::Ok;
}

// The sequence has made sure that a decoder's buffer, which holds frames longer, releases them in this order too.
ResultCode AvcPictureEncoder::outputAndRelease() {
  // Writing stops at the first frame in display order that is not yet coded. In the order 0, 4, 2,
  // 1, 3, coding 1 releases 1 and 2, and coding 3 releases 3 and 4.
  for (const HeldFrame* next; (next = findFrame(m_iFramesWritten)) && next->coded; m_iFramesWritten++) {
    TRY(m_rcOutput.writeReconFrame(0, next->picture.getPlanes()));
  }
  for (auto next = m_acHeld.begin(); next != m_acHeld.end();) {
    // The iterator moves on before the splice, which would otherwise carry it into the spare list.
    const auto frame = next++;
    if (frame->frameNumber < m_iFramesWritten && !m_cSequence.isReference(frame->frameNumber)) {
      m_acSpare.splice(m_acSpare.begin(), m_acHeld, frame);
    }
  }
  return ResultCode::Ok;
}

void AvcPictureEncoder::printPicture(const SliceHeader& header, const Picture& picture, int64_t bytes) {
  const std::array<double, kPlanes> psnr = computePsnr(picture, m_cSource);
  for (int plane = 0; plane < kPlanes; plane++) m_adPsnrSum[plane] += psnr[plane];
  const char type = header.isIntra() ? 'I' : header.isP() ? 'P' : 'B';
  const char* role = header.isIdrNalUnit() ? "IDR" : header.isReference() ? "REF" : "   ";
  // The picture count advances within this call, and finish() divides by it.
  std::printf("%4d %c %s %4d  QP%3d  Y %7.4f dB  U %7.4f dB  V %7.4f dB   bits%8" PRId64 "\n", m_iPicturesCoded++, type,
              role, header.getPoc(), header.getSliceQp(), psnr[kLuma], psnr[kCb], psnr[kCr], 8 * bytes);
}

ResultCode AvcPictureEncoder::finish() const {
  const double count = m_iPicturesCoded;
  const double frameRate = m_rcConfig.m_dFrameRate;
  std::printf("\n %5d frames encoded:  Y %7.4f dB  U %7.4f dB  V %7.4f dB\n\n", m_iPicturesCoded,
              m_adPsnrSum[kLuma] / count, m_adPsnrSum[kCb] / count, m_adPsnrSum[kCr] / count);
  // The factor 0.008 turns bytes into kilobits: 1,000,000 bytes for 300 frames at 30 Hz make 800
  // kbit/s over 10 seconds.
  std::printf("     average bit rate:  %.4f kbit/s  [%" PRId64 " byte for %.3f sec]\n\n",
              frameRate * (static_cast<double>(m_iTotalBytes) * 0.008 / count), m_iTotalBytes, count / frameRate);
  return ResultCode::Ok;
}

}  // namespace quarvel
