/*
 * Converts whole pictures to planar 8-bit raw video and back. Both writers pass a per-sample
 * function to one shared routine, which goes plane by plane and row by row and clips each value to
 * a byte; the reader fills a picture in the same order.
 */
#include "common/picture/picture_dump.h"

#include <algorithm>

namespace quarvel {
namespace {

// Residuals from -127 to 128 fit a byte with this offset, as 0 to 255; those beyond are clipped.
constexpr int kResidualOffset = 127;

template <class ValueAt>
ResultCode writeClipped(RawFile& file, const VideoFormat& format, ValueAt valueAt) {
  ByteBuffer bytes;
  for (int plane = 0; plane < kPlanes; ++plane) {
    for (int y = 0; y < format.planeHeight(plane); ++y) {
      for (int x = 0; x < format.planeWidth(plane); ++x) bytes.push_back(clip3(0, 255, valueAt(plane, x, y)));
    }
  }
  return file.write(bytes);
}

}  // namespace

ResultCode writeFile8Bit(RawFile& file, const PictureBuffer& picture) {
  const VideoFormat& format = picture.getFormat();
  // Keeps the upper 8 bits: a 10-bit sample of 1023 becomes 1023 >> 2 = 255.
  return writeClipped(file, format,
                      [&](int plane, int x, int y) { return picture[plane].at(x, y) >> (format.bitDepth(plane) - 8); });
}

// The bytes become samples unscaled, which undoes writeFile8Bit() for 8-bit pictures. After a
// failed read, the rows before it stay overwritten.
ResultCode readFile8Bit(RawFile& file, PictureBuffer& picture) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    ByteBuffer row(picture.getFormat().planeWidth(plane));
    for (int y = 0; y < picture.getFormat().planeHeight(plane); ++y) {
      if (file.read(row) != ResultCode::Ok) return ResultCode::Failure;
      std::ranges::copy(row, picture[plane].row(y));
    }
  }
  return ResultCode::Ok;
}

ResultCode writeResidualFile(RawFile& file, const PictureBuffer& residual,
                             const std::function<bool(int, int)>& isIntra) {
  return writeClipped(file, residual.getFormat(), [&](int plane, int x, int y) {
    const int mbSize = kMbSize >> planeShift(plane);
    const bool intra = isIntra && isIntra(y / mbSize, x / mbSize);
    return residual[plane].at(x, y) + (intra ? 0 : kResidualOffset);
  });
}

}  // namespace quarvel
