#pragma once

#include <vector>

#include "encoder/layer/layer_picture.h"
#include "encoder/layer/pending_access_units.h"
#include "encoder/layer/reference_selection.h"
#include "encoder/slice/slice_context.h"

namespace quarvel {

struct SliceSpan {
  int firstMb = 0;
  int lastMb = 0;
};

// One frame or field picture while it is being coded.
struct PictureContext {
  LayerPicture& picture;
  int position;
  PicStructure structure;
  SliceHeader& header;  // of each slice in turn
  MacroblockDataArray& records;
  PendingAccessUnit& accessUnit;
  ReferenceSelection references;

  std::vector<SliceSpan> slices = {};
  const MacroblockDataArray* colocated = nullptr;
  const SliceHeader* baseHeader = nullptr;  // null without a base layer, like the next
  InterLayerData* base = nullptr;
  double lambda = 0;
  int baseQualityBits = 0;  // of the units written so far

  const Picture* getBaseTexture() const { return base ? &base->getTexture() : nullptr; }
  const Picture* getBaseResidual() const { return base && !header.isIntra() ? &base->getResidual() : nullptr; }

  // Calls visit(slice) for each slice, until it fails.
  template <class Visitor>
  ResultCode forEachSlice(const ReferenceLists& lists, Visitor visit) const {
    for (const SliceSpan& span : slices) {
      header.first_mb_in_slice = span.firstMb;
      TRY(visit(SliceContext{header, span.lastMb, records, &lists, colocated, base}));
    }
    return ResultCode::Ok;
  }
};

}  // namespace quarvel
