#pragma once

#include "common/macroblock/macroblock_data_array.h"
#include "common/recon/deblocking_filter.h"

namespace quarvel {

// Filters a picture in place, one row behind its reconstruction while that goes in address order, so that the samples
// are still in the cache.
class RowDeblocker {
 public:
  RowDeblocker(const DeblockingFilter& filter, const SliceHeader& header, Picture& frame,
               const MacroblockDataArray& records, const DeblockingOptions& options)
      : m_rcFilter(filter),
        m_rcHeader(header),
        m_rcFrame(frame),
        m_rcRecords(records),
        m_cOptions(options),
        m_iRowsPerStep(header.isMbaffFrame() ? 2 : 1),
        m_iMbsPerStep(m_iRowsPerStep * header.getWidthInMbs()),
        m_iNextStepAt(2 * m_iMbsPerStep) {}

  void noteFinishedMb(int address) {
    if (address != m_iFinishedMbs || ++m_iFinishedMbs != m_iNextStepAt) return;
    m_iNextStepAt += m_iMbsPerStep;
    filterUpTo(m_iFilteredRows + m_iRowsPerStep);
  }

  void finishPicture() { filterUpTo(m_rcHeader.getPicHeightInMbs()); }

 private:
  void filterUpTo(int endRow) {
    m_rcFilter.filterRows(m_rcHeader, m_rcFrame, m_rcRecords, m_iFilteredRows, endRow, m_cOptions);
    m_iFilteredRows = endRow;
  }

  const DeblockingFilter& m_rcFilter;
  const SliceHeader& m_rcHeader;
  Picture& m_rcFrame;
  const MacroblockDataArray& m_rcRecords;
  const DeblockingOptions m_cOptions;
  const int m_iRowsPerStep;
  const int m_iMbsPerStep;
  int m_iNextStepAt;
  int m_iFinishedMbs = 0;  // without a gap, from address 0
  int m_iFilteredRows = 0;
};

}  // namespace quarvel
