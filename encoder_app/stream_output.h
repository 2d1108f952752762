#pragma once

#include <string>
#include <string_view>

#include "common/io/bitstream_file_writer.h"

namespace quarvel {

// The encoder's byte-stream file. A scalable stream is collected in a file of its own, because its last NAL unit has
// to come first; the caller owns that file, and keeps it if the copy that puts the unit first fails.
class StreamOutput {
 public:
  // What the temporary name of a collected stream ends in (see getTemporaryName).
  static constexpr std::string_view kCollectingKind = "temp";

  // Writes the stream to `destination`; a stream whose last unit goes first is collected in `collecting` and copied
  // to `destination` when it is closed.
  ResultCode open(const std::string& destination, const std::string& collecting = "");
  ResultCode writeNalUnit(ByteRange unit);
  ResultCode close();

 private:
  bool isCollected() const { return !m_cCollecting.empty(); }
  ResultCode moveLastNalUnitToFront() const;

  std::string m_cDestination;
  std::string m_cCollecting;
  BitstreamFileWriter m_cWriter;
  int64_t m_iSize = 0;
  int64_t m_iLastUnitStart = 0;
};

}  // namespace quarvel
