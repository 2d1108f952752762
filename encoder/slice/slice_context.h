#pragma once

#include "common/interlayer/inter_layer_predictor.h"
#include "common/macroblock/macroblock_neighbourhood.h"

namespace quarvel {

// One slice of a picture, and what its macroblocks are predicted from.
struct SliceContext {
  const SliceHeader& header;
  int lastMb;
  MacroblockDataArray& records;
  const ReferenceLists* lists = nullptr;
  const MacroblockDataArray* colocated = nullptr;
  const InterLayerData* base = nullptr;

  // The first pass over the slice gives it its macroblocks; later passes find them there.
  SliceAccess open() const { return withBase(records.initSlice(header, lists, colocated)); }
  SliceAccess revisit() const { return withBase(records.revisitSlice(header, lists, colocated)); }

  bool isBaseIntraAllowed(const MacroblockNeighbourhood& mb) const {
    return !base || base->isIntraBaseAvailable(mb.getLocation());
  }

  // Calls visit(address) for the slice's macroblocks in coding order, until it fails.
  template <class Visitor>
  ResultCode forEachAddress(Visitor visit) const {
    for (int address = header.first_mb_in_slice;; address = header.getNextMbAddress(address)) {
      TRY(visit(address));
      if (address == lastMb) return ResultCode::Ok;
    }
  }

  // Calls visit(mb, isLast) for macroblocks that are in the slice already, each with the QP that the previous one has
  // after its visit.
  template <class Visitor>
  ResultCode forEachMb(Visitor visit) const {
    const SliceAccess access = revisit();
    int lastQp = header.getSliceQp();
    return forEachAddress([&](int address) {
      MacroblockNeighbourhood mb = access.getNeighbourhood(address, lastQp);
      const ResultCode result = visit(mb, address == lastMb);
      lastQp = mb.getCurrent().m_iQp;
      return result;
    });
  }

 private:
  SliceAccess withBase(SliceAccess access) const {
    if (base) base->linkTo(access);
    return access;
  }
};

}  // namespace quarvel
