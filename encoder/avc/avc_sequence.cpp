/*
 * Derives the parameter sets of the single-layer mode from the configuration and plans its
 * pictures in coding order. The sequence holds one picture in advance: advance moves that picture
 * into the plan, fetches the next from the parsed format, builds the reference lists from the
 * buffer model and then stores the picture there. check runs these steps on a sequence of its own
 * before anything is coded, and planUpcoming runs them for the real stream, so both meet a fault
 * at the same picture. A caller must see a picture in getUpcoming before it plans one.
 */
#include "encoder/avc/avc_sequence.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/base/report.h"
#include "encoder/config/check_rules.h"
#include "encoder/config/missed_level_limits.h"
#include "encoder/headers/avc_profile.h"

namespace quarvel {
namespace {

const char* describe(SequenceFault fault) {
  switch (fault) {
    case SequenceFault::None: break;
    case SequenceFault::MissingReordered: return "\nERROR: MISSING PICTURE for RPLR\n";
    case SequenceFault::MissingUnmarked: return "SequenceFormatString: an M command names no reference picture";
    case SequenceFault::PocStep: return "Log2MaxPocLsb is too small for the SequenceFormatString";
    case SequenceFault::TooManyReorderings: return "SequenceFormatString has more R commands than active references";
    case SequenceFault::TooManyReferences: return "SequenceFormatString keeps more references than NumRefFrames";
    case SequenceFault::FrameNumReused: return "Log2MaxFrameNum is too small for the time that a reference is kept";
    case SequenceFault::OutputOrder: return "DPBSize is too small for the SequenceFormatString";
  }
  return "";
}

// The frame rate is rounded up, so that 29.97 asks for 30 and no level is taken that falls short
// of the real rate.
LevelDemand getLevelDemand(const EncoderConfig& config) {
  const VideoFormat& format = config.getLayer(0).m_cFormat;
  return {.widthInMbs = format.widthInMbs(),
          .heightInMbs = format.heightInMbs(),
          .framesPerSecond = static_cast<int>(std::ceil(config.m_dFrameRate)),
          .verticalMvRange = config.m_cMotionSearchParams.getVerticalMvRange(),
          .dpbFrames = config.m_cAvc.m_iDPBSize};
}

// DPBSize goes no lower than NumRefFrames unless that goes down with it.
std::vector<LevelKey> getLevelKeys(const EncoderConfig& config, const LevelDemand& demand) {
  // Each variant lowers one demand as far as its keys allow and keeps the others. With DPBSize 8
  // and NumRefFrames 4, the first asks for 4 frames and the second for 1.
  LevelDemand fewerFrames = demand, fewestFrames = demand, slower = demand;
  fewerFrames.dpbFrames = config.m_cAvc.m_iNumRefFrames;
  fewestFrames.dpbFrames = 1;
  slower.framesPerSecond = 1;
  std::vector<LevelKey> keys = {{{"DPBSize", fewerFrames}, {"DPBSize and NumRefFrames", fewestFrames}},
                                {{"FrameRate", slower}}};
  std::ranges::move(getSizeKeys(demand, nullptr, false), std::back_inserter(keys));
  return keys;
}

}  // namespace

SeqParameterSet createSps(const EncoderConfig& config) {
  const AvcConfig& avc = config.m_cAvc;
  const VideoFormat& format = config.getLayer(0).m_cFormat;
  SeqParameterSet sps;
  sps.level_idc = selectLevel(getLevelDemand(config)).value_or(0);
  // FRExt builds up in steps: 1 turns on the 8x8 transform in createPps, and 2 adds the scaling
  // matrix here.
  sps.seq_scaling_matrix_present_flag = avc.m_iFRExt > 1;
  sps.log2_max_frame_num = avc.m_iLog2MaxFrameNum;
  sps.log2_max_pic_order_cnt_lsb = avc.m_iLog2MaxPocLsb;
  sps.num_ref_frames = avc.m_iNumRefFrames;
  sps.gaps_in_frame_num_value_allowed_flag = true;
  sps.pic_width_in_mbs = format.widthInMbs();
  sps.frame_height_in_mbs = format.heightInMbs();
  sps.direct_8x8_inference_flag = true;
  // Without slice groups, B slices change nothing in the claim.
  setProfile(sps, claimProfile(AvcTools::of(sps, createPps(config), true)));
  return sps;
}

PicParameterSet createPps(const EncoderConfig& config) {
  const AvcConfig& avc = config.m_cAvc;
  PicParameterSet pps;
  pps.entropy_coding_mode_flag = avc.m_iSymbolMode != 0;
  pps.pic_order_present_flag = true;
  // P pictures do not go by these counts: advance cuts their list at MaxRefIdxActiveP.
  pps.num_ref_idx_active = {avc.m_iMaxRefIdxActiveBL0, avc.m_iMaxRefIdxActiveBL1};
  // The cast drops the fraction, so 26.9 becomes 26. AvcConfig::check has bounded the value, which
  // keeps the conversion to int defined.
  pps.pic_init_qp = clip3(0, kMaxQp, static_cast<int>(avc.m_dBasisQP));
  pps.deblocking_filter_parameters_present_flag = !config.m_cLoopFilterParams.isDefault();
  pps.transform_8x8_mode_flag = avc.m_iFRExt != 0;
  pps.weighted_pred_flag = config.m_bWeightedPrediction;
  pps.weighted_bipred_idc = config.m_iWeightedBiprediction;
  return pps;
}

// The format string must parse, as value() throws otherwise; AvcConfig::check has tried the same
// string. m_cUpcoming is read from m_cFormat, so it must stay declared after it. The configuration
// is kept by reference and has to outlive the sequence.
AvcSequence::AvcSequence(const EncoderConfig& config)
    : m_rcConfig(config),
      m_cFormat(SequenceFormat::parse(config.m_cAvc.m_cSequenceFormatString).value()),
      m_cBuffer(createSps(config)),
      m_cUpcoming(m_cFormat.getNextFrame(config.m_iFramesToBeEncoded)) {}

ResultCode AvcSequence::check(const EncoderConfig& config) {
  // Two wraps of the widest frame_num. A fault that shows later still ends the run there.
  constexpr int kPicturesTried = 1 << 17;
  if (createSps(config).level_idc == 0) {
    const LevelDemand demand = getLevelDemand(config);
    return refuse(describeMissedLimits("No level fits its ", demand, getLevelKeys(config, demand)).c_str());
  }

  // Misplaced IDR pictures and commands without a picture are failures of the run, not of the configuration.
  AvcSequence sequence(config);
  PicturePlan plan;
  // The trial ends at the last picture, at the cap or at a break, and all of these give Ok. The
  // first picture must be an IDR picture and no later one may be.
  for (int count = 0; count < kPicturesTried && sequence.m_cUpcoming; count++) {
    if (sequence.m_cUpcoming->isIdr() != (count == 0)) break;
    const SequenceFault fault = sequence.advance(plan);
    if (fault == SequenceFault::MissingReordered || fault == SequenceFault::MissingUnmarked) break;
    if (fault != SequenceFault::None) return refuse(describe(fault));
  }
  return ResultCode::Ok;
}

int AvcSequence::getIdrCount() const {
  // Counts on a copy of the format, so the real sequence keeps its place. Pictures that were
  // planned before are not counted.
  SequenceFormat format = m_cFormat;
  int count = 0;
  for (auto frame = m_cUpcoming; frame; frame = format.getNextFrame(m_rcConfig.m_iFramesToBeEncoded)) {
    count += frame->isIdr();
  }
  return count;
}

ResultCode AvcSequence::planUpcoming(PicturePlan& plan) {
  const SequenceFault fault = advance(plan);
  return fault == SequenceFault::None ? ResultCode::Ok : reportFailure(ResultCode::Failure, "%s", describe(fault));
}

SequenceFault AvcSequence::advance(PicturePlan& plan) {
  const AvcConfig& avc = m_rcConfig.m_cAvc;
  // The move leaves m_cUpcoming set but with its contents taken, so it is refilled below before
  // any fault can return. frame_num is read now because storing a reference moves it on.
  plan.frame = std::move(*m_cUpcoming);
  plan.frameNum = m_cBuffer.getFrameNum();
  m_cUpcoming = m_cFormat.getNextFrame(m_rcConfig.m_iFramesToBeEncoded);

  const FrameSpec& frame = plan.frame;
  // A decoder gets the high bits of the order count from its distance to the last reference. With
  // Log2MaxPocLsb 4 the half range is 8, and steps from -7 to 8 are told apart; -8 would be read
  // as 8. An IDR picture starts afresh and is exempt.
  const int64_t halfRange = 1 << (avc.m_iLog2MaxPocLsb - 1);
  if (!frame.isIdr() && outside(frame.frameNumber - m_iLastReference, 1 - halfRange, halfRange)) {
    return SequenceFault::PocStep;
  }
  if (frame.isReference()) m_iLastReference = frame.frameNumber;

  const std::array activeCounts = {frame.isP() ? avc.m_iMaxRefIdxActiveP : avc.m_iMaxRefIdxActiveBL0,
                                   avc.m_iMaxRefIdxActiveBL1};
  // The lists come first, since storing the picture may drop references that it still uses and may
  // add the picture itself. After a list fault the picture is not stored.
  const SequenceFault fault = m_cBuffer.buildRefLists(frame, activeCounts, plan.lists);
  return fault == SequenceFault::None ? m_cBuffer.storePicture(frame) : fault;
}

}  // namespace quarvel
