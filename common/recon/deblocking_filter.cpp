/*
 * Runs the loop filter over a picture or a range of its rows. For each macroblock the walk picks
 * the slice's parameters, locates the samples and finds the neighbours beyond the left and top
 * edges, then hands all this to one of two edge filters, the normal or the RCDO one. Neighbours
 * are found by stepping through the frame's array of records, in which the rows of two fields
 * interleave. The order of the walk matters, because filtering an edge changes samples on both
 * sides that later edges read.
 */
#include "common/recon/deblocking_filter.h"

#include "common/recon/edge_filter.h"
#include "common/recon/rcdo_edge_filter.h"

namespace quarvel {
namespace {

// Visits the macroblocks of a picture in decoding order and finds the neighbours that each is filtered against.
class PictureWalk {
 public:
  // The upper layer's SPS, where given, chooses between the two filters in place of the slice's
  // own.
  PictureWalk(const SliceHeader& header, Picture& frame, const MacroblockDataArray& records,
              const DeblockingOptions& options)
      : m_rcFrame(frame),
        m_rcRecords(records),
        m_eStructure(header.getPicStructure()),
        m_iWidth(records.getWidthInMbs()),
        m_bMbaff(header.isMbaffFrame()),
        m_bIntraOnly(options.intraOnly),
        m_bRcdo((options.upperLayer ? *options.upperLayer : header).getSps().rdco_deblocking),
        // The RCDO filter takes idc 4 for 0, but an AVC slice can only say it as 2.
        m_bLumaIdcStopsAtSlices(!m_bRcdo || !header.isScalableSlice()) {}

  bool isRcdo() const { return m_bRcdo; }

  template <class Filter>
  void run(Filter filter, int firstRow, int endRow) const {
    // In an MBAFF frame both macroblocks of a pair come before the next column, so firstRow must
    // be even there.
    const int rowsTogether = m_bMbaff ? 2 : 1;
    for (int row = firstRow; row < endRow; row += rowsTogether) {
      for (int column = 0; column < m_iWidth; ++column) {
        for (int i = 0; i < rowsTogether; ++i) visit(filter, row + i, column);
      }
    }
  }

 private:
  template <class Filter>
  void visit(Filter& filter, int row, int column) const {
    const MacroblockRecord& record = m_rcRecords.getRecord(m_rcRecords.getIndex({m_eStructure, row, column}));
    // Must come before getSlice(), as kNotCoded is not the index of a slice.
    if (record.m_iSliceIndex == MacroblockRecord::kNotCoded || (m_bIntraOnly && record.isInter())) return;
    const SliceRecord& slice = m_rcRecords.getSlice(record.m_iSliceIndex);
    const DeblockingParameters& parameters = m_bIntraOnly ? slice.interLayerDeblocking : slice.deblocking;
    if (parameters.disable_deblocking_filter_idc == kFilterNothing) return;
    const bool bottom = row & 1;
    // Both field macroblocks of a pair lie in the same row of their own fields: record rows 2 and
    // 3 become row 1 of the top and of the bottom field. In the topmost pair both get row 0 and so
    // have no top edge to filter.
    const MbLocation at = m_bMbaff && record.m_bField ? MbLocation{fieldOfParity(bottom), row >> 1, column}
                                                      : MbLocation{m_eStructure, row, column};
    FilteredMb mb{record, slice, parameters, m_rcFrame.getMb(at), bottom};
    if (column > 0) findLeft(mb, mb.neighbours[kVerticalEdge]);
    if (at.row > 0) findAbove(mb, mb.neighbours[kHorizontalEdge]);
    filter.filterMb(mb);
  }

  // Returns null if the edge to the other macroblock is to be left alone. Within one slice only
  // the intra-only restriction can do that; the idc matters just where two slices meet, and it is
  // the current macroblock's that decides.
  const MacroblockRecord* ifFiltered(const FilteredMb& mb, const MacroblockRecord* other) const {
    if (m_bIntraOnly && other->isInter()) return nullptr;
    if (other->m_iSliceIndex == mb.record.m_iSliceIndex) return other;
    const int idc = mb.parameters.disable_deblocking_filter_idc;
    if (idc == kFilterInsideSlices || (idc == kFilterLumaInsideSlices && m_bLumaIdcStopsAtSlices)) return nullptr;
    if (other->m_iSliceIndex == MacroblockRecord::kNotCoded) return nullptr;
    return m_rcRecords.getSlice(other->m_iSliceIndex).sliceGroup == mb.slice.sliceGroup ? other : nullptr;
  }

  void findLeft(const FilteredMb& mb, EdgeNeighbours& left) const {
    const MacroblockRecord* beside = &mb.record - 1;
    left.mixed = m_bMbaff && beside->m_bField != mb.record.m_bField;
    // A mixed edge takes both macroblocks of the left pair, the upper one first, whichever of its
    // own pair the current one is. FilteredMb::getMixedLine() relies on this order.
    const MacroblockRecord* first = left.mixed && mb.bottom ? beside - m_iWidth : beside;
    left.mbs[0] = ifFiltered(mb, first);
    if (left.mixed) left.mbs[1] = ifFiltered(mb, first + m_iWidth);
  }

  // The rows of the two fields interleave, so the macroblock of the same field is two rows of records up.
  void findAbove(const FilteredMb& mb, EdgeNeighbours& above) const {
    const bool field = m_bMbaff ? mb.record.m_bField : isField(m_eStructure);
    // Stays inside the array because visit() asks only when at.row > 0, which puts a field
    // macroblock at least two rows of records down.
    const MacroblockRecord* alike = &mb.record - (field ? 2 * m_iWidth : m_iWidth);
    above.mixed = m_bMbaff && alike->m_bField != field;
    if (!above.mixed) {
      above.mbs[0] = ifFiltered(mb, alike);
    } else if (field) {
      // Both field macroblocks meet the lower frame macroblock of the pair above. From record row
      // 4, two rows up is row 2, so one width is added to reach row 3; from row 5 it is row 3
      // already.
      above.mbs[0] = ifFiltered(mb, mb.bottom ? alike : alike + m_iWidth);
    } else {
      // The upper macroblock of a frame pair meets both fields of the pair above, top field first.
      // The lower one never gets here, since the macroblock above it belongs to its own pair.
      above.mbs = {ifFiltered(mb, alike - m_iWidth), ifFiltered(mb, alike)};
    }
  }

  Picture& m_rcFrame;
  const MacroblockDataArray& m_rcRecords;
  PicStructure m_eStructure;
  int m_iWidth;
  bool m_bMbaff;
  bool m_bIntraOnly;
  bool m_bRcdo;
  bool m_bLumaIdcStopsAtSlices;
};

}  // namespace

void DeblockingFilter::filterPicture(const SliceHeader& header, Picture& frame, const MacroblockDataArray& records,
                                     const DeblockingOptions& options) const {
  filterRows(header, frame, records, 0, header.getPicHeightInMbs(), options);
}

// The rows count in the picture's own structure. Filtering the next range's top edges still
// changes the last samples of this one, so ranges go from top to bottom.
void DeblockingFilter::filterRows(const SliceHeader& header, Picture& frame, const MacroblockDataArray& records,
                                  int firstRow, int endRow, const DeblockingOptions& options) const {
  if (header.hasBaseLayer() && header.intra_bl_only_flag) return;
  // A row of a field picture spans two rows of records, one for each parity.
  const int recordsPerRow = records.getWidthInMbs() * (header.field_pic_flag ? 2 : 1);
  // A top edge looks up to two rows back.
  const DeblockingContext context(records, options, std::max(0, firstRow - 2) * recordsPerRow, endRow * recordsPerRow);
  const VideoFormat& format = frame.getFormat();
  const PictureWalk walk(header, frame, records, options);
  if (walk.isRcdo()) {
    walk.run(RcdoEdgeFilter(context, format), firstRow, endRow);
  } else {
    walk.run(EdgeFilter(context, format, header.dependency_id > 0), firstRow, endRow);
  }
}

}  // namespace quarvel
