#pragma once

#include "decoder/slice/coded_slice.h"
#include "decoder/slice/macroblock_reconstructor.h"
#include "decoder/slice/row_deblocker.h"

namespace quarvel {

// Takes the macroblocks of one slice through parsing and reconstruction, one after the other.
class SliceReconstructor {
 public:
  // `deblocker` may be null.
  SliceReconstructor(ControlManager& tools, const SliceAccess& access, const SlicePictures& pictures,
                     RowDeblocker* deblocker);

  ResultCode reconstructSlice(const CodedSlice& slice);

 private:
  ResultCode decodeMacroblocks(const BitReadBuffer& bits);
  ResultCode reconstructMb(MacroblockNeighbourhood& neighbourhood, int address);
  MacroblockNeighbourhood startMb(int address, int lastQp) const;
  void reconstructVirtualSlice(ConcealmentMode mode);

  const SliceAccess& m_rcAccess;
  const SliceHeader& m_rcHeader;
  const SlicePictures& m_rcPictures;
  RowDeblocker* m_pcDeblocker;
  MacroblockReconstructor m_cReconstructor;
};

}  // namespace quarvel
