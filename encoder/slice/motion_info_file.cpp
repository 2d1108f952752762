/*
 * Stores and reloads macroblock images and pair decisions as a plain sequence without an index, so
 * a reading run has to ask for them in the order in which they were written. open fixes the
 * direction, and readMb checks each image against the macroblock already started. A file that ends
 * early is reported as a failure.
 */
#include "encoder/slice/motion_info_file.h"

#include "common/base/report.h"
#include "common/macroblock/macroblock_image.h"

namespace quarvel {

ResultCode MotionInfoFile::open(const std::string& name, MotionInfoMode mode) {
  // Set first, because isReading decides below how the file is opened.
  m_eMode = mode;
  if (mode == MotionInfoMode::Off) return ResultCode::Ok;
  if (m_cFile.open(name, isReading() ? RawFile::Mode::Read : RawFile::Mode::Create) != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, kOpenFailure, name.c_str());
  }
  return ResultCode::Ok;
}

ResultCode MotionInfoFile::readMb(const MacroblockNeighbourhood& mb) {
  MacroblockImage image;
  TRY(read(image));

  MacroblockRecord& record = mb.getCurrent();
  // Kept because the image overwrites the record, while the field mode is needed for the check and
  // the slice index is put back.
  const MacroblockModeInfo started = record;
  const SliceHeader& header = mb.getSliceHeader();
  const std::array<int, 2> activeRefs = {mb.getNumActiveRefs(0), header.isB() ? mb.getNumActiveRefs(1) : 0};
  const bool valid = readMacroblockImage(image, activeRefs, record) == ResultCode::Ok;
  if (!valid || record.m_bField != started.m_bField || (record.m_bBaseMode && !mb.isInCropWindow())) {
    return reportFailure(ResultCode::Failure, "motion file \"%s\" does not fit the picture of order count %d",
                         m_cFile.getName().c_str(), header.getPoc());
  }
  record.m_iSliceIndex = started.m_iSliceIndex;
  return ResultCode::Ok;
}

ResultCode MotionInfoFile::writeMb(const MacroblockRecord& record) {
  return m_cFile.write(writeMacroblockImage(record));
}

ResultCode MotionInfoFile::readPairDecision(bool& field) {
  uint8_t byte = 0;
  TRY(read({&byte, 1}));
  // Any byte but 1 counts as a frame pair.
  field = byte == 1;
  return ResultCode::Ok;
}

ResultCode MotionInfoFile::writePairDecision(bool field) {
  const uint8_t byte = field;
  return m_cFile.write({&byte, 1});
}

ResultCode MotionInfoFile::read(std::span<uint8_t> bytes) {
  const ResultCode result = m_cFile.read(bytes);
  // Other results go back unchanged and without a message from here.
  if (result != ResultCode::FileEnded) return result;
  return reportFailure(ResultCode::Failure, "motion file \"%s\" is too short", m_cFile.getName().c_str());
}

}  // namespace quarvel
