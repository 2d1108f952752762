#pragma once

#include <array>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/mb_sample_buffer.h"
#include "encoder/mode/macroblock_request.h"

namespace quarvel {

// The choice between field and frame macroblocks for one pair of an MBAFF frame. Both trials code in place, fields
// first, so the outcome of that trial is set aside in case it wins.
class PairDecision {
 public:
  // `request` names the pictures that the trials write into.
  PairDecision(const SliceAccess& slice, int topAddress, int lastQp, const MacroblockRequest& request)
      : m_rcSlice(slice),
        m_iTopAddress(topAddress),
        m_iLastQp(lastQp),
        m_apcPictures{request.reconstruction, request.residual, request.prediction} {}

  // Calls decide(mb, cost) for the two field and then the two frame macroblocks.
  template <class Decide>
  ResultCode tryBoth(Decide decide) {
    if (isFieldAllowed()) {
      TRY(tryPair(true, decide, m_dFieldCost));
      setFieldsAside();
    }
    return tryPair(false, decide, m_dFrameCost);
  }

  bool isFieldCheaper() const { return isFieldAllowed() && m_dFieldCost < m_dFrameCost; }
  void keep(bool field);

 private:
  struct SavedMb {
    MacroblockRecordStore record;
    MbLocation location;
    std::array<MbSampleBuffer, 3> samples;
  };

  // Such slices send no field flag, so every pair is inferred to be a frame pair.
  bool isFieldAllowed() const {
    return !(m_rcSlice.getSliceHeader().hasBaseLayer() && m_rcSlice.getSliceHeader().intra_bl_only_flag);
  }

  template <class Decide>
  ResultCode tryPair(bool field, Decide& decide, double& pairCost) const {
    int lastQp = m_iLastQp;
    for (const int address : {m_iTopAddress, m_iTopAddress + 1}) {
      MacroblockNeighbourhood mb = m_rcSlice.startMb(address, lastQp);
      mb.setFieldMode(field);
      double cost = 0;
      TRY(decide(mb, cost));
      pairCost += cost;
      lastQp = mb.getCurrent().m_iQp;
    }
    return ResultCode::Ok;
  }

  void setFieldsAside();

  const SliceAccess& m_rcSlice;
  int m_iTopAddress;
  int m_iLastQp;
  std::array<Picture*, 3> m_apcPictures;  // any may be null
  double m_dFieldCost = 0;
  double m_dFrameCost = 0;
  std::array<SavedMb, 2> m_acFields;
};

}  // namespace quarvel
