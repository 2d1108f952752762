/*
 * Gives an enhancement layer the texture and residual of its base layer, resampled to its own
 * size. bind() must come first for each slice and base: it stores the inputs and marks all cached
 * results stale. The getters then do the work on first demand, either for one macroblock or for a
 * whole picture, and a whole result serves all later requests. Texture passes through deblocking
 * and, where only intra samples count, border padding before it is resampled. Where upsampling
 * goes by slice, each base slice is resampled alone and masked into the target.
 */
#include "common/interlayer/inter_layer_data.h"

#include "common/interlayer/intra_border_padder.h"
#include "common/picture/mb_samples.h"
#include "common/recon/deblocking_filter.h"

namespace quarvel {
namespace {

// The row counts as a frame row, since at.structure plays no part here.
Area getArea(const MbLocation& at) { return {kMbSize * at.column, kMbSize * at.row, kMbSize, kMbSize}; }
Area getArea(const VideoFormat& format) { return {0, 0, format.width, format.height}; }

// The macroblock of a base frame or field under a luma sample of the base frame.
const MacroblockRecord& getRecordUnder(const BasePicture& base, int x, int y) {
  const PicStructure structure = base.header->getPicStructure();
  // A field row spans two frame macroblock rows, so frame rows 2 and 3 both give field row 1.
  const MbLocation at{structure, (y / kMbSize) >> isField(structure), x / kMbSize};
  return base.records->getRecord(base.records->getIndex(at));
}

}  // namespace

// Samples of a picture that keeps its format stay in place as leftovers. Only the cleared flags
// and the null `whole` tell that they are stale.
void InterLayerData::LazyPicture::restart(const VideoFormat& format) {
  if (picture && picture->getFormat() != format) picture.reset();
  mbReady.assign(static_cast<size_t>(format.widthInMbs()) * format.heightInMbs(), false);
  whole = nullptr;
}

Picture& InterLayerData::LazyPicture::get(const VideoFormat& format) {
  if (!picture) picture = std::make_unique<Picture>(format);
  return *picture;
}

// Returns true only on the first call for a macroblock after restart(), and marks it at once, so
// the caller must fill it before it is read.
bool InterLayerData::LazyPicture::claim(const MbLocation& at, const VideoFormat& format) {
  // This needs element access that yields a proxy, as std::vector<bool> does. With a plain element
  // type, `auto` would make a copy and the mark would be lost.
  auto ready = mbReady[at.row * format.widthInMbs() + at.column];
  const bool missing = !ready;
  ready = true;
  return missing;
}

InterLayerData::InterLayerData(const VideoFormat& format) : m_cRecords(format, CoefficientStorage::Shared) {}

// The base's pictures and records are read later, by the getters, so they must keep their content
// until the last of those calls.
void InterLayerData::bind(const SliceHeader& slice, const BasePicture& base, const ResizeParameters& resize) {
  m_cSlice = slice;
  m_cBase = base;
  m_cResize = resize;
  m_cResampler.init(resize);
  if (slice.isMbaffFrame() && !m_pcFieldRecords) {
    m_pcFieldRecords = std::make_unique<MacroblockDataArray>(resize.m_cLayer, CoefficientStorage::Shared);
  }
  m_cTexture.restart(resize.m_cLayer);
  m_cResidual.restart(resize.m_cLayer);
  m_cBaseTexture.restart(resize.m_cBase);
  m_cBaseResidual.restart(resize.m_cBase);
  if (upsamplesBySlice()) m_cLumaPositions = ResamplingPositions::compute(resize, kLuma);
}

// A layer that is I_BL everywhere also predicts from inter macroblocks, so its base is always reconstructed whole.
const Picture& InterLayerData::getBaseTexture() {
  if (!m_cResize.needsUpsampling()) return *m_cBase.texture;
  if (m_cBaseTexture.whole) return *m_cBaseTexture.whole;
  const SliceHeader& base = *m_cBase.header;
  const bool intraOnly = base.getPps().constrained_intra_pred_flag && !m_cSlice.intra_bl_only_flag;
  Picture& texture = m_cBaseTexture.get(m_cResize.m_cBase);
  // The filter changes its picture in place, so it gets a copy and the base's own texture stays
  // unfiltered.
  texture.copyStructure(*m_cBase.texture, base.getPicStructure());
  DeblockingFilter().filterPicture(
      base, texture, *m_cBase.records,
      {.residual = intraOnly ? nullptr : m_cBase.residual, .intraOnly = intraOnly, .upperLayer = &m_cSlice});
  // Padding follows deblocking so that the borders extend filtered samples.
  if (intraOnly) IntraBorderPadder(*m_cBase.records, base.getPicStructure()).padPicture(texture);
  return m_cBaseTexture.finish(texture);
}

// A layer that refines its base's coefficients gets the base's own residual through them. In the sample domain only
// what the base took from the layers below it remains.
const Picture& InterLayerData::getBaseResidual() {
  if (!m_cSlice.getBaseMotionUse()) return *m_cBase.residual;
  if (m_cBaseResidual.whole) return *m_cBaseResidual.whole;
  Picture& inherited = m_cBaseResidual.get(m_cResize.m_cBase);
  m_cBase.records->forEachMb(PicStructure::Frame, [&](const MacroblockRecord& record, const MbLocation& at) {
    if (m_cBase.interLayer && record.isInter() && record.m_bResidualPrediction) {
      // This can recurse down the layers, so the inter-layer data of the base must still be bound
      // to its own base.
      copyMb(inherited.getMb(at), m_cBase.interLayer->getResidualMb(at));
    } else {
      // The picture is reused, so a macroblock that inherits nothing must be zeroed or it would
      // keep an earlier residual.
      clearMacroblock(inherited.getMb(at));
    }
  });
  return m_cBaseResidual.finish(inherited);
}

ConstPlanes InterLayerData::getTextureMb(const MbLocation& at) {
  // Upsampling by slice fills the target one base slice at a time, over the whole picture, so it
  // cannot serve a single macroblock.
  if (m_cTexture.whole || !worksByMb() || upsamplesBySlice()) return getTexture().getMb(at);
  Picture& texture = m_cTexture.get(m_cResize.m_cLayer);
  if (m_cTexture.claim(at, m_cResize.m_cLayer)) {
    m_cResampler.resamplePicture(texture, getBaseTexture(), m_cSlice.getToneMaps(), getArea(at));
  }
  return texture.getMb(at);
}

ConstPlanes InterLayerData::getResidualMb(const MbLocation& at) {
  if (m_cResidual.whole || !worksByMb()) return getResidual().getMb(at);
  Picture& residual = m_cResidual.get(m_cResize.m_cLayer);
  if (m_cResidual.claim(at, m_cResize.m_cLayer)) {
    m_cResampler.resampleResidual(residual, getBaseResidual(), *m_cBase.records, getArea(at));
  }
  return residual.getMb(at);
}

// True means only that a residual is possible. False needs work by macroblock, a scaled base and a
// resampler that finds nothing under the area.
bool InterLayerData::mayHaveResidual(const MbLocation& at) const {
  return !worksByMb() || !m_cResize.isScaled() || m_cResampler.coversResidual(*m_cBase.records, getArea(at));
}

const Picture& InterLayerData::getTexture() {
  if (m_cTexture.whole) return *m_cTexture.whole;
  // With identical geometry the base picture itself is the result, and no layer picture is
  // allocated.
  if (m_cResize.isIdentity()) return m_cTexture.finish(getBaseTexture());
  Picture& texture = m_cTexture.get(m_cResize.m_cLayer);
  if (upsamplesBySlice()) {
    upsampleIntraBySlice(texture);
  } else {
    m_cResampler.resamplePicture(texture, getBaseTexture(), m_cSlice.getToneMaps(), getArea(m_cResize.m_cLayer));
  }
  return m_cTexture.finish(texture);
}

const Picture& InterLayerData::getResidual() {
  if (m_cResidual.whole) return *m_cResidual.whole;
  if (m_cResize.isIdentity()) return m_cResidual.finish(getBaseResidual());
  Picture& residual = m_cResidual.get(m_cResize.m_cLayer);
  m_cResampler.resampleResidual(residual, getBaseResidual(), *m_cBase.records, getArea(m_cResize.m_cLayer));
  return m_cResidual.finish(residual);
}

// Each base slice is padded and upsampled alone, and gives the samples that lie over its intra macroblocks.
void InterLayerData::upsampleIntraBySlice(Picture& target) {
  const PicStructure structure = m_cBase.header->getPicStructure();
  const ResamplingPositions chromaPositions = ResamplingPositions::compute(m_cResize, kCb);
  // Slices are numbered from 1, so three slices need four entries.
  std::vector<bool> hasIntraMbs(m_cBase.records->getSliceCount() + 1);
  m_cBase.records->forEachMb(structure, [&](const MacroblockRecord& record, const MbLocation&) {
    if (record.isIntra()) hasIntraMbs[record.m_iSliceIndex] = true;
  });

  Picture alone(m_cResize.m_cBase), upsampled(m_cResize.m_cLayer);
  // The masked copies skip samples that lie over no intra macroblock, which would otherwise keep
  // old content.
  target.clear();
  for (int slice = 1; slice <= m_cBase.records->getSliceCount(); ++slice) {
    if (!hasIntraMbs[slice]) continue;
    // Padding overwrites samples around the slice, so each slice starts from a fresh copy.
    alone.copyStructure(getBaseTexture(), structure);
    IntraBorderPadder(*m_cBase.records, structure, slice).padPicture(alone);
    m_cResampler.resamplePicture(upsampled, alone, m_cSlice.getToneMaps(), getArea(m_cResize.m_cLayer));
    for (int plane = 0; plane < kPlanes; ++plane) {
      copyMasked(target, upsampled, plane, plane == kLuma ? m_cLumaPositions : chromaPositions, slice);
    }
  }
}

void InterLayerData::copyMasked(Picture& target, const Picture& source, int plane, const ResamplingPositions& positions,
                                int slice) const {
  const int shift = planeShift(plane);
  for (int y = 0; y < target.getFormat().planeHeight(plane); ++y) {
    for (int x = 0; x < target.getFormat().planeWidth(plane); ++x) {
      // A negative position marks a sample that lies outside the base picture's area.
      if (positions.rows[y] < 0 || positions.columns[x] < 0) continue;
      // Records are looked up by luma position. With a shift of 1, chroma column 20 becomes luma
      // column 40, in macroblock column 2.
      const MacroblockRecord& base = getRecordUnder(m_cBase, positions.columns[x] << shift, positions.rows[y] << shift);
      if (base.isIntra() && base.m_iSliceIndex == slice) target[plane].at(x, y) = source[plane].at(x, y);
    }
  }
}

// Whether all samples of the macroblock that have a base position lie over one base slice. A
// macroblock with no such sample passes.
bool InterLayerData::isIntraBaseAvailable(const MbLocation& at) const {
  if (!upsamplesBySlice()) return true;
  // A field macroblock covers twice the frame rows: with 16-row macroblocks, field row 1 checks
  // frame rows 32 to 63.
  const int height = kMbSize << isField(at.structure);
  int slice = MacroblockRecord::kNoSlice;
  for (int y = at.row * height; y < (at.row + 1) * height; ++y) {
    for (int x = at.column * kMbSize; x < (at.column + 1) * kMbSize; ++x) {
      if (m_cLumaPositions.rows[y] < 0 || m_cLumaPositions.columns[x] < 0) continue;
      const int under = getRecordUnder(m_cBase, m_cLumaPositions.columns[x], m_cLumaPositions.rows[y]).m_iSliceIndex;
      if (slice != MacroblockRecord::kNoSlice && under != slice) return false;
      slice = under;
    }
  }
  return true;
}

// The split lines cut the macroblock into four areas, and mask bits 0 to 3 select upper left,
// upper right, lower left and lower right. Areas whose bit is clear keep their prediction.
void fillFromIntraBase(const Planes& prediction, const ConstPlanes& baseTexture, const IntraBaseAreas& areas) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int shift = planeShift(plane);
    // Splits are in luma samples. A splitColumn of 4 with a shift of 1 gives 0, 2 and 8, so the
    // right areas start at 2 and are 6 wide.
    const int columns[] = {0, areas.splitColumn >> shift, kMbSize >> shift};
    const int rows[] = {0, areas.splitRow >> shift, kMbSize >> shift};
    for (int area = 0; area < 4; ++area) {
      if (!(areas.mask >> area & 1)) continue;
      const int x = columns[area & 1], y = rows[area >> 1];
      copyBlock(prediction[plane].offset(x, y), baseTexture[plane].offset(x, y), columns[(area & 1) + 1] - x,
                rows[(area >> 1) + 1] - y);
    }
  }
}

}  // namespace quarvel
