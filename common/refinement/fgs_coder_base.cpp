/*
 * Keeps the quality state of one frame's macroblocks while refinement slices raise it layer by
 * layer. The constructor turns the base records into dequantised coefficients. For each slice,
 * describeSlice picks the macroblocks, prepareMacroblockData opens their layer, and
 * dequantizeAndMergeRange adds what the symbol walk has put into it. These steps share m_acMbs,
 * where quality.known holds scaled coefficients instead of levels, so that layers with different
 * QPs can be summed. Reconstruction reads that state without changing it, so further layers can
 * still be merged afterwards.
 */
#include "common/refinement/fgs_coder_base.h"

#include "common/picture/mb_samples.h"

namespace quarvel {
namespace {

// Adding in 64 bits and then narrowing makes an overflow wrap, where a plain int32_t sum would be
// undefined: 2147483647 + 1 gives -2147483648.
int32_t addWrapping(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} + b); }

// The low four bits hold one luma flag per quadrant and the bits above them the chroma value: 47
// gives luma 15 and chroma 2.
BlockPattern getMbCbp(const MacroblockRecord& record) {
  const int cbp = record.isIntra16x16() ? record.getIntra16x16Cbp() : record.getCbp();
  return {.luma = cbp & 15, .chroma = cbp >> 4};
}

// Outside the coded blocks a record's levels may be stale.
CoefficientArray levelsOf(const MacroblockRecord& record, const MbQuality& quality) {
  CoefficientArray levels = {};
  // A PCM macroblock carries samples, so its coefficients count as zero, although codedFlagsOf
  // marks its blocks as coded.
  if (record.isPcm()) return levels;
  for (int block = 0; block < 16; ++block) {
    // With the 8x8 transform a quadrant's 64 values fill four consecutive slots, so slots 4 to 7
    // belong to quadrant 1. Otherwise a slot is a block position, which quadrantOf maps.
    const int quadrant = quality.transform8x8 ? block / 4 : quadrantOf(block);
    // An Intra16x16 macroblock keeps one value per block, its DC, even where the pattern has no
    // luma: the bool converts to a count of 1.
    const int count = quality.pattern.hasLuma(quadrant) ? 16 : record.isIntra16x16();
    std::copy_n(record.getLevels().luma4x4(block), count, levels.luma4x4(block));
  }
  // Chroma pattern 0 copies nothing, 1 copies the DC alone and kChromaAc the whole block.
  const int count = quality.pattern.chroma == BlockPattern::kChromaAc ? 16 : quality.pattern.chroma;
  for (int block = 0; block < kMbChromaBlocks; ++block)
    std::copy_n(record.getLevels().chroma(block), count, levels.chroma(block));
  return levels;
}

// The flags as CABAC leaves them, whichever coder the base quality used.
uint32_t codedFlagsOf(const MbQuality& quality, const MacroblockRecord& record) {
  if (record.isPcm()) return ~0u;
  // The DC levels of Intra16x16 are cleared in a copy, so a block without AC levels gets no flag
  // while quality.known keeps its DC.
  CoefficientArray levels = quality.known;
  if (record.isIntra16x16())
    for (int block = 0; block < 16; ++block) *levels.luma4x4(block) = 0;
  uint32_t flags = nonZeroLumaBlocks(levels, quality.transform8x8);
  for (int block = 0; block < kMbChromaBlocks; ++block) {
    const Coefficient* values = levels.chroma(block);
    // The blocks of a plane share one DC bit: block / 4 is 0 for blocks 0 to 3 and 1 for blocks 4
    // to 7.
    flags |= uint32_t{values[0] != 0} << (kCbfChromaDc + block / 4);
    // Fewer than 15 zeros among the 15 AC values means that at least one of them is not zero.
    flags |= uint32_t{std::count(values + 1, values + 16, 0) < 15} << (kCbfChromaAc + block);
  }
  return flags;
}

// The pattern and the flags stay: the contexts of this layer have used them.
void resetMb(MbQuality& quality) {
  quality.known.clear();
  quality.usesBaseResidual = false;
}

std::vector<int> cycleLengthsOf(const SliceHeader& header) {
  const std::vector<FgsVectorMode>& modes = header.getSps().vectorModes;
  // The index is not used when the SPS lists no modes; otherwise it must be below their number.
  const FgsVectorMode mode = modes.empty() ? FgsVectorMode{} : modes[header.vector_mode_index];
  // One length is enough, since the cycle table repeats the last one: a grouping size of 4 ends
  // the cycles at luma positions 3, 7, 11 and 15.
  if (!mode.fgs_coding_mode) return {mode.groupingSize};
  return {mode.vector.begin(), mode.vector.end()};
}

}  // namespace

FgsCoderBase::FgsCoderBase(const BaseQuality& picture)
    : m_cPicture(picture),
      m_acMbs(picture.records.getMbCount()),
      m_cLayerRecords(picture.header.getSps().getVideoFormat(), CoefficientStorage::Shared) {
  // Must come before initMbStates, which already dequantises with this transformer.
  m_cTransformer.initSlice(picture.header);
  m_cCompensator.initSlice(picture.header);
  initMbStates(picture.records);
}

void FgsCoderBase::initMbStates(const MacroblockDataArray& records) {
  const int width = records.getWidthInMbs();
  for (int address = 0; address < std::ssize(m_acMbs); ++address) {
    const MacroblockRecord& record = records.getRecord(address);
    // A neighbour in another slice counts as absent. The pointers refer to elements of m_acMbs, so
    // that vector must not be resized later.
    const auto neighbour = [&](bool inPicture, int other) {
      return inPicture && records.getRecord(other).m_iSliceIndex == record.m_iSliceIndex ? &m_acMbs[other] : nullptr;
    };
    RefinementMb& mb = m_acMbs[address];
    mb.address = address;
    mb.left = neighbour(address % width > 0, address - 1);
    mb.above = neighbour(address >= width, address - width);
    initMbState(mb, record);
  }
}

void FgsCoderBase::initMbState(RefinementMb& mb, const MacroblockRecord& record) {
  mb.intra = record.isIntra();
  mb.intra16x16 = record.isIntra16x16();
  mb.intraWithoutBaseMode = mb.intra && !record.m_bBaseMode;

  MbQuality& quality = mb.quality;
  quality.qp = record.m_iQp;
  quality.pattern = getMbCbp(record);
  // Intra NxN settles its transform even with an empty pattern, because the transform size also
  // decides the prediction block size.
  const bool transformSent = quality.pattern.luma != 0 || record.isIntraNxN();
  quality.transform8x8 = record.m_bTransform8x8 && transformSent && !mb.intra16x16;
  // Where the 8x8 transform is not allowed there is nothing left to choose, which counts as
  // settled too.
  quality.transformSettled = transformSent || !allows8x8(record);
  quality.qpSettled = !quality.pattern.isEmpty() || mb.intra16x16;
  quality.usesBaseResidual =
      m_cPicture.baseResidual && !mb.intra && record.m_bResidualPrediction && !m_cPicture.header.avc_rewrite_flag;
  quality.known = levelsOf(record, quality);
  quality.codedFlags = codedFlagsOf(quality, record);

  mb.base = {.pattern = quality.pattern, .codedFlags = quality.codedFlags, .transform8x8 = quality.transform8x8};
  for (size_t entry = 0; entry < quality.known.size(); ++entry) mb.base.coefficients[entry] = quality.known[entry] != 0;
  dequantizeMb(mb, quality.qp, quality.known);
}

bool FgsCoderBase::allows8x8(const MacroblockRecord& record) const {
  return m_cPicture.header.getPps().transform_8x8_mode_flag &&
         record.isTransform8x8Allowed(m_cPicture.header.getSps().direct_8x8_inference_flag);
}

// Scales levels in place with the transform that quality.transform8x8 names, so that field must be
// current before the call. It serves both the base levels and those of a single layer.
void FgsCoderBase::dequantizeMb(const RefinementMb& mb, int qp, CoefficientArray& levels) {
  m_cTransformer.setQp(qp);
  if (mb.quality.transform8x8) {
    for (int quadrant = 0; quadrant < 4; ++quadrant)
      m_cTransformer.dequantize8x8(levels.luma8x8(quadrant), levels.luma8x8(quadrant), mb.intra);
  } else {
    const int64_t dcWeight = m_cTransformer.getDcWeight(kLuma, true);
    for (int block = 0; block < 16; ++block) {
      Coefficient* values = levels.luma4x4(block);
      // Saved first, because the in-place scaling below overwrites values[0], and an Intra16x16 DC
      // needs a scaling of its own.
      const Coefficient dcLevel = values[0];
      m_cTransformer.dequantize4x4(values, values, kLuma, mb.intra);
      // Scaled and weighted before its Hadamard transform, so that layers add up; each layer's value is truncated on
      // its own. It is not clamped to 16 bits: conforming streams reach further.
      if (mb.intra16x16)
        values[0] =
            static_cast<Coefficient>(dcWeight * m_cTransformer.dequantizeChromaDc(dcLevel, kLuma) / kFlatWeight);
    }
  }
  for (const int plane : {kCb, kCr}) {
    // Cb takes the chroma blocks from 0 and Cr those from 4.
    Coefficient* values = levels.chroma(4 * (plane - kCb));
    m_cTransformer.dequantizeChroma(values, values, plane, mb.intra);
  }
}

// Copies the picture's header and takes just the first macroblock, the QP and the motion flag from
// the refinement, so the slice type stays that of the base.
SliceHeader FgsCoderBase::makeMotionHeader(const SliceHeader& refinement) const {
  SliceHeader header = m_cPicture.header;
  header.nal_unit_type = NalUnitType::ScalableSlice;
  header.first_mb_in_slice = refinement.first_mb_in_slice;
  header.setSliceQp(refinement.getSliceQp());
  header.motion_refinement_flag = refinement.motion_refinement_flag;
  header.baseLayerId = header.dependency_id;
  header.adaptive_prediction_flag = header.adaptive_motion_prediction_flag = true;
  header.adaptive_residual_prediction_flag = true;
  header.intra_bl_only_flag = header.avc_rewrite_flag = header.use_smoothed_ref_flag = false;
  header.updateBaseMotionUse(nullptr, false);
  return header;
}

RefinementSlice FgsCoderBase::describeSlice(const SliceHeader& refinement) {
  RefinementSlice slice = {.cycleLengths = cycleLengthsOf(refinement),
                           .chromaStart = m_cPicture.header.isB() ? 2 : 3,
                           .qp = refinement.getSliceQp(),
                           .qpBdOffset = m_cPicture.header.getSps().getQpBdOffset(kLuma),
                           .separateChroma = refinement.luma_chroma_sep_flag,
                           .cycleAligned = refinement.getSps().fgs_cycle_aligned_fragment,
                           .refinesMotion = refinement.motion_refinement_flag && !m_cPicture.header.isIntra()};
  int address = refinement.first_mb_in_slice;
  for (int i = 0; i < refinement.num_mbs_in_slice; ++i, address = m_cPicture.header.getNextMbAddress(address)) {
    // Checked at the top of the loop, so running out of addresses after the last macroblock does
    // not matter. Running out earlier drops the macroblocks gathered so far along with the
    // settings.
    if (address == kNoMb || address >= std::ssize(m_acMbs)) return {};
    slice.mbs.push_back(&m_acMbs[address]);
  }
  return slice;
}

void FgsCoderBase::prepareMacroblockData(const SliceHeader& refinement, const RefinementSlice& slice) {
  m_cMotionHeader = makeMotionHeader(refinement);
  m_cLayerRecords.resetSliceState();
  m_cLayerAccess = m_cLayerRecords.initSlice(m_cMotionHeader, &m_cPicture.lists);
  for (RefinementMb* mb : slice.mbs) {
    mb->beginLayer();
    MacroblockRecord& record = m_cLayerAccess->startMb(mb->address, slice.qp).getCurrent();
    // The layer starts from the picture's motion but not its motion vector differences, which
    // belong to the base's own coding.
    record.copyMotion(m_cPicture.records.getRecord(mb->address));
    record.clearMvds();
    // Marks an inter macroblock as keeping its motion; noteMotion takes a cleared flag to mean new
    // motion.
    record.m_bBaseMode |= !mb->intra;
  }
}

// The base is a scratch copy, so the adjustments made here do not touch the picture's own record.
MacroblockNeighbourhood FgsCoderBase::getLayerNeighbourhood(const RefinementMb& mb) {
  m_cBaseRecord.copyWithoutCoefficients(m_cPicture.records.getRecord(mb.address));
  m_cBaseRecord.deriveDirections();
  m_cBaseRecord.m_bInCropWindow = true;
  m_cBaseRecord.m_cIntraBaseAreas = {};
  MacroblockNeighbourhood neighbourhood = m_cLayerAccess->getNeighbourhood(mb.address);
  neighbourhood.setBase(&m_cBaseRecord);
  return neighbourhood;
}

void FgsCoderBase::noteMotion(RefinementMb& mb) const {
  const MacroblockRecord& record = m_cLayerRecords.getRecord(mb.address);
  mb.layer.newMotion = !record.m_bBaseMode;
  // New motion without residual prediction abandons the residual merged so far, which corrected a
  // different prediction. mergeMotion acts on this flag.
  mb.layer.forgetsBase = mb.layer.newMotion && !record.m_bResidualPrediction;
  mb.layer.motionAllows8x8 = allows8x8(record);
}

void FgsCoderBase::dequantizeAndMergeRange(const RefinementSlice& slice) {
  for (RefinementMb* mb : slice.mbs) mergeMb(*mb, slice.qp);
}

void FgsCoderBase::mergeMb(RefinementMb& mb, int sliceQp) {
  MbQuality& quality = mb.quality;
  MacroblockRecord& record = m_cPicture.records.getRecord(mb.address);
  // Motion goes first: it may clear quality.known, which after the addition below would also lose
  // this layer's coefficients.
  if (mb.layer.motionCoded && mb.layer.newMotion) mergeMotion(mb);
  if (mb.layer.headerCoded) {
    CoefficientArray values = mb.codedLevels();
    // The layer is scaled with its own QP before the sum, since quality.qp still describes the
    // layers before it.
    dequantizeMb(mb, mb.layer.qp, values);
    std::ranges::transform(quality.known, values, quality.known.begin(), addWrapping);
    record.m_bTransform8x8 = quality.transform8x8;
  }
  // Where the layer did not reach, the coarser quantiser shows, and the loop filter should treat it so.
  constexpr int kCoefficientsPerQp = 64;
  const int qp = mb.layer.headerCoded ? mb.layer.qp : lowerQp(quality.qp);
  // Each full 64 pending coefficients raise the QP by one: 130 pending at QP 28 give 28 + 2 = 30.
  // A macroblock without a settled QP takes the slice's.
  quality.qp = quality.qpSettled ? std::min(qp + mb.countPending() / kCoefficientsPerQp, kMaxQp) : sliceQp;
  // Derived afresh from the sums, because a layer can cancel earlier coefficients and leave a
  // coded block empty.
  quality.pattern = nonZeroPattern(quality.known, quality.transform8x8);
  ++quality.level;
  record.m_iQp = static_cast<int8_t>(quality.qp);
  // The luma block flags take the low bits and the chroma pattern starts at bit 16.
  record.setCbpBits(nonZeroLumaBlocks(quality.known, quality.transform8x8) | quality.pattern.chroma << 16);
}

void FgsCoderBase::mergeMotion(RefinementMb& mb) {
  // Has to precede copyMotion, which overwrites the record's motion.
  m_cPicture.records.saveModeFields(mb.address);
  MacroblockRecord& record = m_cPicture.records.getRecord(mb.address);
  record.copyMotion(m_cLayerRecords.getRecord(mb.address));
  record.m_bSmoothedReference = false;
  mb.quality.motionRefined = true;
  if (!mb.layer.forgetsBase) return;
  resetMb(mb.quality);
  // With a coded header, codeMbHeader has already stored the new transform and QP state in
  // quality, and it must survive.
  if (mb.layer.headerCoded) return;
  // The data ended in the rest of the header: the macroblock is left as the reset leaves it, with no QP of its own
  // and without the 8x8 transform, whose flag it did not reach.
  mb.quality.qpSettled = false;
  mb.quality.transformSettled = mb.isTransformSettled();
  mb.quality.transform8x8 = false;
  record.m_bTransform8x8 = false;
}

ResultCode FgsCoderBase::compensateRefinedMotion(Picture& prediction) const {
  const SliceAccess access = m_cPicture.records.revisitSlice(m_cPicture.header, &m_cPicture.lists);
  // Macroblocks whose motion was not refined keep the prediction that the picture already holds.
  for (const RefinementMb& mb : m_acMbs)
    if (mb.quality.motionRefined)
      TRY(m_cCompensator.predictMb(access.getNeighbourhood(mb.address), prediction.getMb(locate(mb))));
  return ResultCode::Ok;
}

void FgsCoderBase::reconstructPicture(Picture& frame, Picture& residual) const {
  for (const RefinementMb& mb : m_acMbs) {
    const Planes samples = residual.getMb(locate(mb));
    reconstructMbResidual(mb, samples);
    // The residual stays unclipped until this sum. An intra residual may be cleared only after it
    // has reached the frame here.
    addMbClipped(frame.getMb(locate(mb)), frame.getMb(locate(mb)), samples, frame.getFormat());
    if (mb.intra) clearMacroblock(samples);
  }
}

void FgsCoderBase::reconstructMbResidual(const RefinementMb& mb, Planes samples) const {
  if (mb.quality.usesBaseResidual) {
    copyMb(samples, m_cPicture.baseResidual->getMb(locate(mb)));
  } else {
    // The inverse transforms add to the samples, so without a base residual they have to start
    // from zero.
    clearMacroblock(samples);
  }
  addKnownResidual(mb, samples);
}

void FgsCoderBase::addKnownResidual(const RefinementMb& mb, Planes samples) const {
  const CoefficientArray& known = mb.quality.known;
  const auto lumaAt = [&](int block) { return samples[kLuma].offset(blockX(block), blockY(block)); };
  if (mb.intra16x16) {
    addIntra16x16Residual(known, samples[kLuma]);
  } else if (mb.quality.transform8x8) {
    for (int quadrant = 0; quadrant < 4; ++quadrant)
      m_cTransformer.inverse8x8(lumaAt(firstBlockOf(quadrant)), known.luma8x8(quadrant), Clipping::Off);
  } else {
    for (int block = 0; block < 16; ++block)
      m_cTransformer.inverse4x4(lumaAt(block), known.luma4x4(block), Clipping::Off);
  }
  for (const int plane : {kCb, kCr})
    m_cTransformer.inverseChromaBlocks(samples[plane], known.chroma(4 * (plane - kCb)), plane, mb.intra, Clipping::Off);
}

// Clause 8.5.10 for DC values that are scaled and weighted already.
void FgsCoderBase::addIntra16x16Residual(const CoefficientArray& known, Block luma) const {
  // Rows are indexed by block / 4 and columns by block % 4. A lone DC of 64 in block 0 gives every
  // block the sum 64, and (64 + 2) >> 2 = 16.
  constexpr int kHadamard[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  for (int block = 0; block < 16; ++block) {
    int64_t sum = 0;
    for (int other = 0; other < 16; ++other)
      sum += int64_t{*known.luma4x4(other)} * kHadamard[block / 4][other / 4] * kHadamard[block % 4][other % 4];
    alignas(32) std::array<Coefficient, 16> values;
    // Works on a copy, because later layers still add to the untransformed DC values in known.
    std::copy_n(known.luma4x4(block), 16, values.begin());
    values[0] = static_cast<Coefficient>((sum + 2) >> 2);
    m_cTransformer.inverse4x4(luma.offset(blockX(block), blockY(block)), values.data(), Clipping::Off);
  }
}

}  // namespace quarvel
