/*
 * Brings base pictures to the size, place and bit depth of the layer above. init() turns the
 * geometry into sample positions and one or two passes between frame and field views. For each
 * plane, resample() then fills what lies outside the window and filters or copies the inside tile
 * by tile. If only one field was computed, the other is interpolated from it, and the bit depth is
 * converted last. Positions count in sixteenths of a base sample, the upper bits giving the sample
 * and the lower four the phase.
 */
#include "common/interlayer/picture_resampler.h"

#include <algorithm>
#include <utility>

#include "common/picture/mb_samples.h"

namespace quarvel {
namespace {

// Written before the bit depth conversion, so it is a value at the base's depth.
constexpr Sample kOutsideTexture = 128;
constexpr int kTile = kMbSize;  // the filters work on squares of at most this size

using Taps = std::array<int16_t, 4>;  // for the samples at -1, 0, 1 and 2; they add up to 32

// Indexed by phase. Row 16 - n is row n reversed, so phases 7 and 9 mirror each other around the
// half-sample position 8.
constexpr Taps kLumaTaps[16] = {{0, 32, 0, 0},    {-1, 32, 2, -1},  {-2, 31, 4, -1},  {-3, 30, 6, -1},
                                {-3, 28, 8, -1},  {-4, 26, 11, -1}, {-4, 24, 14, -2}, {-3, 22, 16, -3},
                                {-3, 19, 19, -3}, {-3, 16, 22, -3}, {-2, 14, 24, -4}, {-1, 11, 26, -4},
                                {-1, 8, 28, -3},  {-1, 6, 30, -3},  {-1, 4, 31, -2},  {-1, 2, 32, -1}};

// Chroma is bilinear: phase 4 gives {0, 24, 8, 0}. A negative position works too, since the mask
// and the callers' shift both round down: -3 is sample -1 with phase 13.
Taps getTextureTaps(int position, int plane) {
  const int phase = position & 15;
  if (plane == kLuma) return kLumaTaps[phase];
  return {0, static_cast<int16_t>(32 - 2 * phase), static_cast<int16_t>(2 * phase), 0};
}

// A residual sample lies between `first` and the next base sample.
struct ResidualTap {
  int first;
  int phase;

  ResidualTap() = default;
  ResidualTap(int position, int baseSize) {
    // Clamping to the last base sample leaves phase 0 there, so the sample after it never gets any
    // weight.
    position = clip3(0, 16 * (baseSize - 1), position);
    first = position >> 4;
    phase = position & 15;
  }
  int nearest() const { return first + (phase >= 8); }

  // Samples of two transform blocks are never mixed: at a block's edge the nearer one takes all the weight.
  int getSecondWeight(int blockSize) const { return (first + 1) & (blockSize - 1) ? phase : 16 * (phase >= 8); }
};

// Areas that do not meet give a width or height of 0, never a negative one, so loops over the
// result simply do not run.
Area intersect(const Area& a, const Area& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  return {x, y, std::max(0, std::min(a.x + a.width, b.x + b.width) - x),
          std::max(0, std::min(a.y + a.height, b.y + b.height) - y)};
}

Area getWindow(const SamplePositions& columns, const SamplePositions& rows) {
  return {columns.begin(), rows.begin(), columns.end() - columns.begin(), rows.end() - rows.begin()};
}

void fillArea(Block samples, const Area& area, Sample value) {
  for (int y = area.y; y < area.y + area.height; ++y) std::fill_n(&samples.at(area.x, y), area.width, value);
}

bool isZeroArea(ConstBlock samples, const Area& area) {
  // OR-ing the samples finds negative values as well as positive ones; the test for leaving early
  // is made once for each row.
  int any = 0;
  for (int y = area.y; y < area.y + area.height && any == 0; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) any |= samples.at(x, y);
  }
  return any == 0;
}

// The texture filters have negative taps and can leave the range on both sides.
void clipArea(Block samples, const Area& area, int max) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    Sample* row = &samples.at(area.x, y);
    for (int x = 0; x < area.width; ++x) row[x] = clip3<Sample>(0, static_cast<Sample>(max), row[x]);
  }
}

// Fills the rows of the other parity from the computed field: inside the window by `interpolate(rowAt, x)`, where
// rowAt(0) is the field row above the missing one, and outside it by repetition.
template <class Interpolate>
void interpolateOtherField(Picture& target, int plane, PicStructure computed, const SamplePositions& rows,
                           Interpolate interpolate) {
  const ConstBlock field = target.getView(computed)[plane];
  const Block other = target.getView(oppositeField(computed))[plane];
  const VideoFormat& format = target.getView(computed).getFormat();
  for (int y = 0; y < format.planeHeight(plane); ++y) {
    if (y < rows.begin() || y >= rows.end()) {
      std::copy_n(field.row(y), format.planeWidth(plane), other.row(y));
      continue;
    }
    // Row y of the bottom field lies between rows y and y + 1 of the top field, while row y of the
    // top field lies between rows y - 1 and y of the bottom field. Rows beyond the window are
    // replaced by its first or last row. The loop covers the whole plane whatever area was asked
    // for, so the computed field must be complete.
    const int above = computed == PicStructure::TopField ? y : y - 1;
    const auto rowAt = [&](int offset) { return field.row(clip3(rows.begin(), rows.end() - 1, above + offset)); };
    for (int x = 0; x < format.planeWidth(plane); ++x) other.at(x, y) = static_cast<Sample>(interpolate(rowAt, x));
  }
}

// Division rounds toward zero, which matters for residuals: rows of -2 and 0 give -1 / 2 = 0,
// where a shift would give -1.
constexpr auto kAverageRows = [](const auto& rowAt, int x) { return (rowAt(0)[x] + rowAt(1)[x] + 1) / 2; };
constexpr auto kSixTapRows = [](const auto& rowAt, int x) {
  return (rowAt(-2)[x] + rowAt(3)[x] - 5 * (rowAt(-1)[x] + rowAt(2)[x]) + 20 * (rowAt(0)[x] + rowAt(1)[x]) + 16) / 32;
};

// In a field view the vertical values are halved once more, so a frame area should start on an
// even row of the plane and have an even height.
Area toPlane(const Area& area, int plane, PicStructure structure = PicStructure::Frame) {
  const int shift = planeShift(plane), vertical = shift + isField(structure);
  return {area.x >> shift, area.y >> vertical, area.width >> shift, area.height >> vertical};
}

}  // namespace

// A tile of one plane that lies inside the window.
struct PictureResampler::Job {
  int plane;
  Block target;
  ConstBlock base;
  const SamplePositions& columns;
  const SamplePositions& rows;
  Area area;
};

void PictureResampler::init(const ResizeParameters& parameters) {
  // Slices with unchanged geometry keep the position tables.
  if (parameters == m_cParameters) return;
  m_cParameters = parameters;
  // The positions made for Cb serve both chroma planes.
  m_acColumns = {SamplePositions(getHorizontalAxis(parameters, kLuma)),
                 SamplePositions(getHorizontalAxis(parameters, kCb))};
  m_cPasses.clear();
  const auto addPass = [&](PicStructure from, PicStructure to) {
    m_cPasses.push_back({from,
                         to,
                         {SamplePositions(getVerticalAxis(parameters, kLuma, from, to)),
                          SamplePositions(getVerticalAxis(parameters, kCb, from, to))}});
  };
  using enum PicStructure;
  switch (parameters.m_eResampleMode) {
    case ResampleMode::Frame: return addPass(Frame, Frame);
    case ResampleMode::FrameToTopField: return addPass(Frame, TopField);
    case ResampleMode::FrameToBottomField: return addPass(Frame, BottomField);
    // The two fields are filtered independently, each from the base field of the same parity, so
    // this mode has two passes and needs no interpolation between rows.
    case ResampleMode::BothFields: addPass(BottomField, BottomField); [[fallthrough]];
    case ResampleMode::TopField: return addPass(TopField, TopField);
    case ResampleMode::BottomField: return addPass(BottomField, BottomField);
  }
}

// `area` is in luma samples of the frame; each pass maps it to its own plane and view. Tiles start
// at the corner of the area inside the window, so they need not line up with macroblocks of either
// layer.
template <class Filter>
void PictureResampler::resample(Picture& target, const Picture& base, int plane, const Area& area, Sample outside,
                                const Filter& filter) const {
  for (const Pass& pass : m_cPasses) {
    const SamplePositions &columns = m_acColumns[plane != kLuma], &rows = pass.rows[plane != kLuma];
    const Block samples = target.getView(pass.to)[plane];
    const Area wanted = toPlane(area, plane, pass.to);
    const Area inside = intersect(wanted, getWindow(columns, rows));
    if (inside.width < wanted.width || inside.height < wanted.height) {
      // Fills all of the wanted area, because the tiles overwrite the part inside the window
      // afterwards. Without upsampling the surroundings are 0, for texture as well.
      fillArea(samples, wanted, m_cParameters.needsUpsampling() ? outside : Sample{0});
    }
    for (int y = inside.y; y < inside.y + inside.height; y += kTile) {
      for (int x = inside.x; x < inside.x + inside.width; x += kTile) {
        const Area tile = intersect({x, y, kTile, kTile}, inside);
        const Job job{plane, samples, base.getView(pass.from)[plane], columns, rows, tile};
        if (m_cParameters.needsUpsampling()) {
          filter(job);
        } else {
          place(job);
        }
      }
    }
  }
}

// The order matters: the missing field is interpolated from filter results that are not clipped
// yet, the clip uses the base's range, and only then are the samples converted, so a tone map sees
// values within the base's depth.
void PictureResampler::resamplePicture(Picture& target, const Picture& base, const PlaneToneMaps& toneMaps,
                                       const Area& area) const {
  for (int plane = 0; plane < kPlanes; ++plane) {
    resample(target, base, plane, area, kOutsideTexture, filterTexture);
    if (const Pass* pass = getSingleFieldPass()) {
      if (plane == kLuma) {
        interpolateOtherField(target, plane, pass->to, pass->rows[0], kSixTapRows);
      } else {
        interpolateOtherField(target, plane, pass->to, pass->rows[1], kAverageRows);
      }
    }
    clipArea(target[plane], toPlane(area, plane), m_cParameters.m_cBase.maxSample(plane));
  }
  convertPictureBitDepth(target, area, &toneMaps);
}

// There is no clipping here, since residuals are signed.
void PictureResampler::resampleResidual(Picture& target, const Picture& base, const MacroblockDataArray& baseRecords,
                                        const Area& area) const {
  const bool byFields = m_cParameters.m_eResampleMode != ResampleMode::Frame;
  const auto filter = [&](const Job& job) {
    filterResidual(job, [&](int x, int y) {
      if (job.plane != kLuma) return 4;
      // When fields are involved, luma is treated as blocks of 8 whatever the transform size, and
      // the records are not consulted.
      if (byFields) return 8;
      const MbLocation at{PicStructure::Frame, y / kMbSize, x / kMbSize};
      return baseRecords.getRecord(baseRecords.getIndex(at)).m_bTransform8x8 ? 8 : 4;
    });
  };
  for (int plane = 0; plane < kPlanes; ++plane) {
    resample(target, base, plane, area, 0, filter);
    if (const Pass* pass = getSingleFieldPass()) {
      interpolateOtherField(target, plane, pass->to, pass->rows[plane != kLuma], kAverageRows);
    }
  }
  convertPictureBitDepth(target, area, nullptr);
}

// A residual sample comes from the transform block of its nearest base sample alone.
bool PictureResampler::coversResidual(const MacroblockDataArray& baseRecords, const Area& area) const {
  // Chroma is tested as well as luma because its positions can fall on a different base
  // macroblock. The area is taken as a frame area and the records are indexed in frame order, so
  // this is meant for a single frame pass.
  for (const int plane : {kLuma, kCb}) {
    const SamplePositions &columns = m_acColumns[plane], &rows = m_cPasses[0].rows[plane];
    const Area inside = intersect(toPlane(area, plane), getWindow(columns, rows));
    // Positions exist only inside the window, so an empty overlap must be skipped before they are
    // looked up.
    if (inside.width == 0 || inside.height == 0) continue;
    const auto mbUnder = [=](const SamplePositions& positions, int index) {
      // Scaled back to luma before the division: chroma sample 9 of a plane at half size is luma
      // 18, in macroblock 1.
      return (ResidualTap(positions[index], positions.getBaseSize()).nearest() << planeShift(plane)) / kMbSize;
    };
    const int firstColumn = mbUnder(columns, inside.x), lastColumn = mbUnder(columns, inside.x + inside.width - 1);
    for (int row = mbUnder(rows, inside.y); row <= mbUnder(rows, inside.y + inside.height - 1); ++row) {
      for (int column = firstColumn; column <= lastColumn; ++column) {
        const MacroblockRecord& base = baseRecords.getRecord(row * baseRecords.getWidthInMbs() + column);
        // A macroblock without coefficients of its own can still have inherited a residual from
        // the layer below it.
        if (base.isInter() && (base.m_uiCbpBits != 0 || base.m_bResidualPrediction)) return true;
      }
    }
  }
  return false;
}

// Null for a frame pass and for two field passes, where no rows are missing. The pointer refers
// into m_cPasses and holds until init() builds new ones.
const PictureResampler::Pass* PictureResampler::getSingleFieldPass() const {
  return m_cPasses.size() == 1 && isField(m_cPasses[0].to) ? m_cPasses.data() : nullptr;
}

void PictureResampler::convertPictureBitDepth(Picture& target, const Area& area, const PlaneToneMaps* toneMaps) const {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int from = m_cParameters.m_cBase.bitDepth(plane), to = m_cParameters.m_cLayer.bitDepth(plane);
    // Luma and chroma may differ in depth, so each plane decides for itself. Where the depths are
    // equal, the tone map is not applied either.
    if (from == to) continue;
    const Area samples = toPlane(area, plane);
    convertBitDepth(target[plane].offset(samples.x, samples.y), samples.width, samples.height, from, to,
                    toneMaps ? toneMaps->forPlane(plane) : nullptr);
  }
}

void PictureResampler::place(const Job& job) const {
  const int shift = planeShift(job.plane);
  const Area& area = job.area;
  // Only shifts the picture: with the window at luma x = 32, sample 40 of the layer is sample 8 of
  // the base. Tiles lie inside the window, so the offsets into the base are not negative.
  copyBlock(
      job.target.offset(area.x, area.y),
      job.base.offset(area.x - (m_cParameters.m_cWindow.x >> shift), area.y - (m_cParameters.m_cWindow.y >> shift)),
      area.width, area.height);
}

// Across, without rounding, on the base rows that the tile needs; then down.
void PictureResampler::filterTexture(const Job& job) {
  const Area& area = job.area;
  // The taps reach from one sample before a position to two after it, hence the -1 here and the +3
  // below for an exclusive end. Sixteen positions from 0 to 120 need samples -1 to 9, which makes
  // 11 columns.
  const int firstColumn = (job.columns[area.x] >> 4) - 1, firstRow = (job.rows[area.y] >> 4) - 1;
  const int columnCount = (job.columns[area.x + area.width - 1] >> 4) + 3 - firstColumn;
  const int rowCount = (job.rows[area.y + area.height - 1] >> 4) + 3 - firstRow;

  // The base samples are transposed, so that both filters run along rows of independent samples.
  constexpr int kSpan = 2 * kTile + 8;  // a field's tile covers up to twice as many rows of a base frame
  // The size allows a step of at most one base sample per target column and two per target row; a
  // steeper reduction would overrun the arrays.
  Sample source[kTile + 8][kSpan];
  for (int y = 0; y < rowCount; ++y) {
    // Samples beyond the base's edges repeat the edge sample, in both directions.
    const Sample* row = job.base.row(clip3(0, job.rows.getBaseSize() - 1, firstRow + y));
    for (int x = 0; x < columnCount; ++x) source[x][y] = row[clip3(0, job.columns.getBaseSize() - 1, firstColumn + x)];
  }
  int32_t across[kSpan][kTile];
  for (int x = 0; x < area.width; ++x) {
    const int position = job.columns[area.x + x];
    const Taps taps = getTextureTaps(position, job.plane);
    const auto* in = &source[(position >> 4) - 1 - firstColumn];
    for (int y = 0; y < rowCount; ++y) {
      across[y][x] = taps[0] * in[0][y] + taps[1] * in[1][y] + taps[2] * in[2][y] + taps[3] * in[3][y];
    }
  }
  for (int y = 0; y < area.height; ++y) {
    const int position = job.rows[area.y + y];
    const Taps taps = getTextureTaps(position, job.plane);
    const auto* in = &across[(position >> 4) - 1 - firstRow];
    Sample* out = &job.target.at(area.x, area.y + y);
    for (int x = 0; x < area.width; ++x) {
      // Each pass multiplies by 32, so both together are divided by 1024 with 512 for rounding. A
      // flat area of 100 becomes 3200, then 102400, and comes out as 100 again. The result may
      // still be negative or too large until resamplePicture() clips it.
      out[x] = static_cast<Sample>(
          (taps[0] * in[0][x] + taps[1] * in[1][x] + taps[2] * in[2][x] + taps[3] * in[3][x] + 512) / 1024);
    }
  }
}

// Bilinear inside each transform block, whose size blockSizeAt(x, y) gives for the base macroblock at a sample.
template <class BlockSizeAt>
void PictureResampler::filterResidual(const Job& job, BlockSizeAt blockSizeAt) {
  const Area& area = job.area;
  const auto columnTap = [&](int x) { return ResidualTap(job.columns[area.x + x], job.columns.getBaseSize()); };
  const auto rowTap = [&](int y) { return ResidualTap(job.rows[area.y + y], job.rows.getBaseSize()); };
  const int left = columnTap(0).first, top = rowTap(0).first;
  // Two samples are needed from the last position on, and the area is cut at the base's edges.
  // Since every output sample is a weighted mean of samples in this area, zeros here give zeros
  // there.
  const Area source =
      intersect({left, top, columnTap(area.width - 1).first + 2 - left, rowTap(area.height - 1).first + 2 - top},
                {0, 0, job.columns.getBaseSize(), job.rows.getBaseSize()});
  if (isZeroArea(job.base, source)) return fillArea(job.target, area, 0);

  // A narrow tile repeats its last column, so that every loop has the same length.
  ResidualTap columns[kTile];
  for (int x = 0; x < kTile; ++x) columns[x] = columnTap(std::min(x, area.width - 1));

  // What depends on the transform sizes changes only from one row of base macroblocks to the next.
  int16_t weights[kTile], inLargeBlock[kTile];
  // Remembers the last row of macroblocks and returns at once while it stays the same. Both loops
  // below use it, and the second has to call it again because the first ends at the bottom of the
  // source area.
  auto enterRow = [&, mbRow = -1](int y) mutable {
    if (std::exchange(mbRow, y / kMbSize) == y / kMbSize) return;
    for (int x = 0; x < kTile; ++x) {
      const int blockSize = blockSizeAt(columns[x].nearest(), y);
      weights[x] = static_cast<int16_t>(columns[x].getSecondWeight(blockSize));
      inLargeBlock[x] = blockSize == 8;
    }
  };

  // A sample past the base's last one is read with weight 0.
  constexpr int kSpan = 2 * kTile + 2;
  int32_t across[kSpan][kTile];
  // At the base's lower edge the last row has no successor in `across`, yet the vertical step
  // still reads one, so the row after the source must hold defined values even though its weight
  // is 0.
  std::fill_n(across[source.height], kTile, 0);
  for (int y = 0; y < source.height; ++y) {
    enterRow(top + y);
    const Sample* row = job.base.row(top + y);
    Sample first[kTile], second[kTile];
    for (int x = 0; x < kTile; ++x) {
      first[x] = row[columns[x].first];
      // At the base's right edge this reads one sample beyond the plane's width, so that place has
      // to be readable memory; its value does not count.
      second[x] = row[columns[x].first + 1];
    }
    for (int x = 0; x < kTile; ++x) {
      across[y][x] = static_cast<int16_t>(16 - weights[x]) * first[x] + weights[x] * second[x];
    }
  }
  for (int y = 0; y < area.height; ++y) {
    const ResidualTap row = rowTap(y);
    // The transform size comes from the macroblock of the nearest row, as it does across. `small`
    // and `large` differ only where an edge between blocks of 4 lies inside a block of 8.
    enterRow(row.nearest());
    const int small = row.getSecondWeight(4), large = row.getSecondWeight(8);
    const auto* in = &across[row.first - top];
    Sample out[kTile];
    for (int x = 0; x < kTile; ++x) {
      const int weight = inLargeBlock[x] ? large : small;
      // Both steps scale by 16, so the sum is divided by 256. Base samples 10 and 20 arrive as 160
      // and 320; weight 8 gives (2560 + 1280 + 128) >> 8 = 15.
      out[x] = static_cast<Sample>((16 * in[0][x] + weight * (in[1][x] - in[0][x]) + 128) >> 8);
    }
    // Drops the repeated columns of a narrow tile, which would otherwise overwrite samples outside
    // the area.
    std::copy_n(out, area.width, &job.target.at(area.x, area.y + y));
  }
}

void convertBitDepth(Block samples, int width, int height, int fromDepth, int toDepth, const ToneMap* toneMap) {
  const auto apply = [&](auto convert) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) samples.at(x, y) = static_cast<Sample>(convert(samples.at(x, y)));
    }
  };
  if (toneMap && !toneMap->table.empty()) {
    const int last = static_cast<int>(toneMap->table.size()) - 1;
    // The table is indexed by the sample value, so values beyond its end take the last entry, and
    // entries too large for the target depth are limited to its maximum.
    apply([&](int value) { return std::min<int>(toneMap->table[clip3(0, last, value)], maxSampleValue(toDepth)); });
  } else if (toDepth < fromDepth) {
    const int shift = fromDepth - toDepth, half = 1 << (shift - 1);
    // Rounds to nearest, except at the top of the range, where rounding up would overflow. From 10
    // to 8 bits, 1021 gives 1023 >> 2 = 255, while 1022 is shifted without the half and also gives
    // 255 instead of 256.
    apply([=](int value) { return (value < (1 << fromDepth) - half ? value + half : value) >> shift; });
  } else {
    apply([=](int value) { return value << (toDepth - fromDepth); });
  }
}

}  // namespace quarvel
