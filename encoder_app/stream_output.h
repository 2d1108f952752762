#pragma once

#include <string>

#include "common/io/bitstream_file_writer.h"

namespace quarvel {

// The encoder's byte-stream file. A scalable stream is collected in a temporary file, because its last NAL unit
// has to come first; if that rewrite fails, the temporary file stays.
class StreamOutput {
 public:
  static std::string getTemporaryName(const std::string& name) { return name + ".temp"; }

  enum class Order { AsWritten, LastUnitFirst };

  ResultCode open(const std::string& name, Order order);
  ResultCode writeNalUnit(ByteRange unit);
  ResultCode close();

 private:
  ResultCode moveLastNalUnitToFront() const;

  std::string m_cName;
  Order m_eOrder = Order::AsWritten;
  BitstreamFileWriter m_cWriter;
  int64_t m_iSize = 0;
  int64_t m_iLastUnitStart = 0;
};

}  // namespace quarvel
