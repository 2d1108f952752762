/*
 * Moves planar 4:2:0 frames between raw files and sample planes. Reading and writing share one
 * walk over the planes in chunks of rows, which sizes a byte buffer that the reader or writer
 * keeps from frame to frame. A file must be opened before its first frame, and the frames then
 * follow one another without seeking. The framed read puts the whole frame into the top left of a
 * larger buffer, then clears or repeats rows there.
 */
#include "common/io/yuv_file.h"

#include <algorithm>

#include "common/base/report.h"

namespace quarvel {
namespace {

// Rows pass through a buffer of about this size: few system calls, yet it stays in the cache.
constexpr int kChunkBytes = 256 * 1024;

// Calls transfer(plane, firstRow, rowCount, bytes) for each chunk of a frame; the bytes lie in `buffer`.
template <class Transfer>
ResultCode forEachChunk(const VideoFormat& format, ByteBuffer& buffer, Transfer transfer) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const size_t rowBytes = size_t{1} * format.planeWidth(plane) * getYuvSampleBytes(format);
    // Adding 1 to the divisor rules out a division by zero, and adding 1 to the result gives at
    // least one row however wide the picture is. With 1920 bytes in a row, 262144 / 1921 + 1 = 137
    // rows, or 263040 bytes.
    const int chunkRows = static_cast<int>(kChunkBytes / (rowBytes + 1)) + 1;
    for (int y = 0; y < format.planeHeight(plane); y += chunkRows) {
      const int rows = std::min(chunkRows, format.planeHeight(plane) - y);
      // The buffer only grows, so later chunks and frames reuse it. The span must be taken after
      // this, since resizing may move the bytes.
      if (buffer.size() < rows * rowBytes) buffer.resize(rows * rowBytes);
      TRY(transfer(plane, y, rows, std::span(buffer).first(rows * rowBytes)));
    }
  }
  return ResultCode::Ok;
}

void unpackRow(Sample* __restrict row, const uint8_t* __restrict bytes, int width, int sampleBytes, int maxSample) {
  if (sampleBytes == 1) {
    // One byte is used only when both depths are 8, so nothing needs clipping here.
    for (int x = 0; x < width; ++x) row[x] = bytes[x];
  } else {
    for (int x = 0; x < width; ++x) {
      // The low byte comes first: 0x34, 0x05 gives 0x0534 = 1332, which a 10-bit maximum of 1023
      // clips to 1023.
      row[x] = static_cast<Sample>(std::min(bytes[2 * x] | bytes[2 * x + 1] << 8, maxSample));
    }
  }
}

// Rows y to y + rows - 1 of a plane, from the bytes of a raw video file.
void unpackRows(ByteRange bytes, const VideoFormat& format, int plane, int y, int rows, Planes frame) {
  const int sampleBytes = getYuvSampleBytes(format), width = format.planeWidth(plane);
  for (int i = 0; i < rows; ++i) {
    // The leading size_t makes the whole product size_t, so large pictures do not overflow an int.
    unpackRow(frame[plane].row(y + i), &bytes[size_t{1} * i * width * sampleBytes], width, sampleBytes,
              format.maxSample(plane));
  }
}

void packRow(uint8_t* __restrict bytes, const Sample* __restrict row, int width, int sampleBytes) {
  if (sampleBytes == 1) {
    for (int x = 0; x < width; ++x) bytes[x] = static_cast<uint8_t>(row[x]);
  } else {
    for (int x = 0; x < width; ++x) {
      bytes[2 * x] = static_cast<uint8_t>(row[x]);
      bytes[2 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
    }
  }
}

// Works in place on a plane that already holds the complete frame. Framing values are in luma
// samples, so they are shifted down to the plane's own size.
void applyFraming(Block samples, int plane, const VideoFormat& format, const YuvFraming& framing) {
  const int shift = planeShift(plane), width = framing.width >> shift, frameRows = format.planeHeight(plane);
  const int first = framing.firstRow >> shift,
            end = std::min(frameRows, framing.endRow.value_or(format.height) >> shift);
  // If the frame's last rows are left out, there is no valid row to repeat below it, so the
  // padding falls back to zeros.
  const YuvPadding padding = end < frameRows ? YuvPadding::Zero : framing.padding;
  for (int y = 0; y < framing.height >> shift; ++y) {
    if (y < frameRows || padding == YuvPadding::Zero) {
      // Rows from first to end - 1 keep the picture's width and lose only the columns right of it;
      // other rows are zeroed from column 0.
      const int kept = y >= first && y < end ? format.planeWidth(plane) : 0;
      std::fill(samples.row(y) + kept, samples.row(y) + width, Sample{0});
    } else if (padding != YuvPadding::Keep) {
      // Rows go downwards, so copies feed later copies. With 1080 rows in a buffer of 1088, a row
      // pair makes row 1080 from 1078, 1081 from 1079 and 1082 from 1080. The source row's right
      // columns are already zero.
      std::copy_n(samples.row(y - (padding == YuvPadding::RepeatRowPair ? 2 : 1)), width, samples.row(y));
    }
  }
}

}  // namespace

void unpackYuvFrame(ByteRange bytes, const VideoFormat& format, Planes frame) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    const int rows = format.planeHeight(plane);
    unpackRows(bytes, format, plane, 0, rows, frame);
    bytes = bytes.subspan(size_t{1} * rows * format.planeWidth(plane) * getYuvSampleBytes(format));
  }
}

ResultCode YuvFileReader::open(const std::string& name, const VideoFormat& format) {
  m_cFormat = format;
  if (m_cFile.open(name, RawFile::Mode::Read) == ResultCode::Ok) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, "failed to open YUV input file %s", name.c_str());
}

ResultCode YuvFileReader::readFrame(Planes frame) {
  const ResultCode result = forEachChunk(m_cFormat, m_cRows, [&](int plane, int y, int rows, std::span<uint8_t> bytes) {
    TRY(m_cFile.read(bytes));
    unpackRows(bytes, m_cFormat, plane, y, rows, frame);
    return ResultCode::Ok;
  });
  // Only a file that ends too early is reported here; other results pass through unchanged.
  if (result != ResultCode::FileEnded) return result;
  return reportFailure(result, "YUV input file %s holds too few frames", m_cFile.getName().c_str());
}

ResultCode YuvFileReader::readFrame(Planes buffer, const YuvFraming& framing) {
  constexpr int kRowsOfChromaPair = 4;
  const int extraRows = framing.height - m_cFormat.height;
  // The whole frame is unpacked before any row is dropped, so the buffer must hold all of it even
  // if the framing takes fewer rows. These checks come before the read, so a refused framing uses
  // up no frame.
  if (extraRows < 0 || framing.width < m_cFormat.width) return ResultCode::Failure;
  // Four luma rows are two chroma rows, one for each field. 8 extra rows pass; 2 would give a
  // single chroma row and are refused.
  if (framing.padding == YuvPadding::RepeatRowPair && extraRows % kRowsOfChromaPair != 0) return ResultCode::Failure;
  TRY(readFrame(buffer));
  for (int plane = 0; plane < kPlanes; ++plane) applyFraming(buffer[plane], plane, m_cFormat, framing);
  return ResultCode::Ok;
}

ResultCode YuvFileWriter::open(const std::string& name) {
  if (m_cFile.open(name, RawFile::Mode::Create) == ResultCode::Ok) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, kOpenFailure, name.c_str());
}

ResultCode YuvFileWriter::writeFrame(ConstPlanes frame, const VideoFormat& format) {
  const int sampleBytes = getYuvSampleBytes(format);
  return forEachChunk(format, m_cRows, [&](int plane, int y, int rows, std::span<uint8_t> bytes) {
    const int width = format.planeWidth(plane);
    for (int i = 0; i < rows; ++i) {
      packRow(&bytes[i * width * sampleBytes], frame[plane].row(y + i), width, sampleBytes);
    }
    return m_cFile.write(bytes);
  });
}

}  // namespace quarvel
