/*
 * Turns the macroblock records of a base picture into records on the layer's own macroblock grid,
 * which serve as predictors there. upsample() resets the target, has convertBase() bring the base
 * records to field or frame form, then fills the window per picture structure, either by copying
 * records one to one or by deriving them through ScaledModeDeriver. Records that end up without
 * the window mark lose their motion. The source is held largely by reference, so what it refers to
 * must outlive the upsampler.
 */
#include "common/interlayer/record_upsampler.h"

#include <algorithm>

#include "common/interlayer/mode_inheritance.h"
#include "common/interlayer/scaled_mode_deriver.h"

namespace quarvel {
namespace {

constexpr int kPairHeight = 2 * kMbSize;

// The coefficients are linked, not copied.
void copyResidualData(MacroblockRecord& target, const MacroblockRecord& base) {
  // After this the target record points into storage owned by the base picture, so the base
  // records must stay alive and unchanged while the target is in use.
  target.m_pcCoefficients = base.m_pcCoefficients;
  target.m_bTransform8x8 = base.m_bTransform8x8;
  target.m_uiCbpBits = base.m_uiCbpBits;
}

// What rewriting needs besides the residual.
void copyIntraData(MacroblockRecord& target, const MacroblockRecord& base) {
  target.m_iQp = base.m_iQp;
  target.m_aiIntraModes = base.m_aiIntraModes;
  target.m_uiIntraChromaMode = base.m_uiIntraChromaMode;
}

}  // namespace

// The order matters: records are reset first, then filled inside the window, and the last loop
// relies on the window marks that the filling has set.
void RecordUpsampler::upsample(MacroblockDataArray& target, bool field) {
  const PicStructure picture = m_cSource.slice.getPicStructure();
  target.setPictureCoding(m_cSource.slice);
  target.forEachMb(picture, [&](MacroblockRecord& record, const MbLocation&) {
    record.getModeInfo() = {.m_iSliceIndex = 1, .m_bField = field};
    record.m_cIntraBaseAreas = {};
    // A default for macroblocks that receive no residual; copyInWindow() may later point the
    // record at the base coefficients instead.
    record.m_pcCoefficients = &target.getSharedCoefficients();
  });

  const MacroblockDataArray& base = convertBase(field);
  for (const PicStructure structure : {PicStructure::TopField, PicStructure::BottomField, PicStructure::Frame}) {
    // With `field` set, a frame is filled in two passes, top then bottom, while a field picture
    // runs just the pass of its own parity. Without it, a frame takes the single Frame pass.
    if (isField(structure) != field || (isField(picture) && structure != picture)) continue;
    if (copiesRecords()) {
      copyInWindow(target, base, structure);
    } else {
      scaleInWindow(target, base, structure);
    }
  }
  target.forEachMb(picture, [](MacroblockRecord& record, const MbLocation&) {
    if (!record.m_bInCropWindow) record.resetMotion(kRefUnavailable);
  });
}

// The macroblocks that lie wholly inside the window and the picture; whole pairs where pairs may be fields.
RecordUpsampler::MbWindow RecordUpsampler::getMbWindow() const {
  const CropWindow& window = m_cSource.resize.m_cWindow;
  const VideoFormat& layer = m_cSource.resize.m_cLayer;
  // Field and MBAFF slices count in units of two rows, so both bounds come out even.
  // scaleInWindow() can then halve them without loss, and no pair is split.
  const int rows = m_cSource.slice.field_pic_flag || m_cSource.slice.isMbaffFrame() ? 2 : 1;
  const auto firstUnit = [](int start, int size) { return divideRoundingUp(std::max(0, start), size); };
  const auto endUnit = [](int end, int limit, int size) { return clip3(0, limit, end) / size; };
  // The start rounds up and the end rounds down, so partly covered macroblocks drop out. A window
  // with y = 8 and height 40 gives rows 1 to 2 in units of 16, but an empty range (2 to 2) in
  // pairs of 32. The loops over an empty range do nothing.
  return {{rows * firstUnit(window.y, rows * kMbSize), firstUnit(window.x, kMbSize)},
          {rows * endUnit(window.y + window.height, layer.height, rows * kMbSize),
           endUnit(window.x + window.width, layer.width, kMbSize)}};
}

// Records are copied where base and layer macroblocks coincide. One base field under a frame counts as scaled, because
// the other field follows that frame in the stream.
bool RecordUpsampler::copiesRecords() const {
  const SliceHeader &slice = m_cSource.slice, &base = m_cSource.baseSlice;
  if (m_cSource.resize.isScaled()) return false;
  if (base.field_pic_flag && base.getPicStructure() != slice.getPicStructure()) return false;
  // Pairs must line up: with y = 16 the top macroblock of a base pair would land on the bottom one
  // of a layer pair, so such a window goes through scaling even at equal size.
  return (!slice.field_pic_flag && !slice.isMbaffFrame()) || m_cSource.resize.m_cWindow.y % kPairHeight == 0;
}

// A progressive base that is at most as tall as one field of the window serves both fields as it is.
bool RecordUpsampler::keepsBaseFrameRows() const {
  // A base of 288 rows under a window of 576 qualifies; under a window of 480 it does not, and its
  // macroblocks are then merged pairwise into fields.
  return !m_cSource.baseSlice.field_pic_flag && !m_cSource.baseSlice.isMbaffFrame() &&
         m_cSource.resize.m_cWindow.height >= 2 * m_cSource.resize.m_cBase.height;
}

// The base records as field or as frame macroblocks.
const MacroblockDataArray& RecordUpsampler::convertBase(bool field) {
  const SliceHeader& baseSlice = m_cSource.baseSlice;
  const MacroblockDataArray& base = m_cSource.baseRecords;
  // An MBAFF base is converted in either case, as it can mix field and frame pairs.
  if (!baseSlice.isMbaffFrame() && baseSlice.field_pic_flag == field) return base;

  VideoFormat format = m_cSource.resize.m_cBase;
  // Pairs need an even number of rows: a height of 144 becomes 160, ten rows instead of nine.
  // baseAt() fills the added row from the last real one.
  format.height = kPairHeight * divideRoundingUp(format.height, kPairHeight);
  // The result lives in the member, so the returned reference holds until the next conversion or
  // the end of this object.
  m_pcConverted = std::make_unique<MacroblockDataArray>(format, CoefficientStorage::Shared);
  const bool inference = base.hasDirect8x8Inference();
  const auto baseAt = [&](int row, int column) -> const MacroblockRecord& {
    return base.getRecord(std::min(row, base.getFrameHeightInMbs() - 1) * base.getWidthInMbs() + column);
  };
  m_pcConverted->forEachMb(PicStructure::Frame, [&](MacroblockRecord& record, const MbLocation& at) {
    record.m_iSliceIndex = 1;
    // Here each record is converted on its own, from the same position, without mixing it with its
    // pair neighbour.
    if (baseSlice.field_pic_flag || (field && keepsBaseFrameRows())) {
      inheritWithOtherIndices(record, baseAt(at.row, at.column), inference, field);
    } else {
      // Both rows of a pair see the same two base records: rows 6 and 7 each read 6 and 7. The
      // last argument tells which of the two is being made.
      const BasePair pair{baseAt(at.row & ~1, at.column), baseAt(at.row | 1, at.column), inference};
      inheritFromBase(record, pair, field, at.row % 2 == 0);
    }
  });
  return *m_pcConverted;
}

void RecordUpsampler::copyInWindow(MacroblockDataArray& target, const MacroblockDataArray& base,
                                   PicStructure structure) const {
  const MbWindow window = getMbWindow();
  const MbPosition origin{m_cSource.resize.m_cWindow.y / kMbSize, m_cSource.resize.m_cWindow.x / kMbSize};
  const bool withResidual = m_cSource.slice.avc_rewrite_flag || m_cSource.slice.getBaseMotionUse();
  // Field macroblocks of a frame alternate by row, top parity on even rows and bottom on odd ones,
  // hence the offset here and the step of two below.
  const int firstRow = window.first.row + (structure == PicStructure::BottomField);
  for (int row = firstRow; row < window.end.row; row += 1 + isField(structure)) {
    for (int column = window.first.column; column < window.end.column; ++column) {
      MacroblockRecord& record = target.getRecord(row * target.getWidthInMbs() + column);
      // For a window at x = 16, y = 32 the origin is row 2, column 1, so layer row 3, column 4
      // reads base row 1, column 3.
      const int baseIndex = (row - origin.row) * base.getWidthInMbs() + column - origin.column;
      copyModeForCrop(record, base.getRecord(baseIndex), base.hasDirect8x8Inference());
      if (withResidual) {
        // Modes come from the converted records, but residual and intra data from the source's
        // own, at the same index.
        const MacroblockRecord& unconverted = m_cSource.baseRecords.getRecord(baseIndex);
        copyResidualData(record, unconverted);
        copyIntraData(record, unconverted);
      }
      record.m_bInCropWindow = true;
    }
  }
}

void RecordUpsampler::scaleInWindow(MacroblockDataArray& target, const MacroblockDataArray& base,
                                    PicStructure structure) const {
  const SliceHeader& baseSlice = m_cSource.baseSlice;
  const ResizeParameters& resize = m_cSource.resize;
  PicStructure baseStructure = keepsBaseFrameRows() ? PicStructure::Frame : structure;
  // A base coded as one field supplies that field, whatever the parity of the layer rows being
  // filled.
  if (baseSlice.field_pic_flag) baseStructure = baseSlice.getPicStructure();
  ScaledGeometry geometry{&base, baseStructure, resize.m_cBase.width, resize.m_cBase.height >> isField(baseStructure),
                          resize.m_cWindow};
  MbWindow window = getMbWindow();
  // The window is given in frame rows, while the loops and the deriver count rows of one field.
  // This has to happen before the deriver is built from these values.
  if (isField(structure)) {
    geometry.window.y /= 2;
    geometry.window.height /= 2;
    window.first.row /= 2;
    window.end.row /= 2;
  }

  const ScaledModeDeriver deriver(geometry, window.first, window.end);
  const bool withoutIntraAreas = m_cSource.slice.isMbaffFrame() || baseSlice.isMbaffFrame();
  for (int row = window.first.row; row < window.end.row; ++row) {
    for (int column = window.first.column; column < window.end.column; ++column) {
      MacroblockRecord& record = target.getRecord(target.getIndex(MbLocation{structure, row, column}));
      deriver.inheritFromBaseExtended(record, {row, column});
      record.m_bInCropWindow = true;
      // Done after the derivation, so that any areas it has set are dropped.
      if (withoutIntraAreas) record.m_cIntraBaseAreas = {};
      if (m_cSource.crops) shiftByWindows(record, structure);
    }
  }
}

// A base vector ends in the reference picture's window, which may lie elsewhere than this picture's.
void RecordUpsampler::shiftByWindows(MacroblockRecord& record, PicStructure structure) const {
  const CropWindow& own = m_cSource.resize.m_cWindow;
  for (int list = 0; list < 2; ++list) {
    MacroblockMotion& motion = record.m_acMotion[list];
    for (int block = 0; block < 16; ++block) {
      const Picture* reference = m_cSource.lists.get(structure, list).get(motion.getRefIdx(block));
      // Without a reference picture there is no window to compare with, and the vector stays as it
      // is.
      if (!reference) continue;
      const CropWindow theirs = m_cSource.crops->selectPictureCrop(reference->getPoc()).value_or(own);
      // Vectors are in quarter samples, hence the factor 4: a reference window at x = 24 against
      // 16 here adds 32, which is 8 samples. A picture without its own entry in the table falls
      // back to this window and adds zero.
      motion[block] = motion[block] + MotionVector{4 * (theirs.x - own.x), 4 * (theirs.y - own.y)};
    }
  }
}

}  // namespace quarvel
