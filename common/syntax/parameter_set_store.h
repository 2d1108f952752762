#pragma once

#include <array>
#include <memory>

#include "common/syntax/pic_parameter_set.h"
#include "common/syntax/seq_parameter_set.h"

namespace quarvel {

using SharedSps = std::shared_ptr<const SeqParameterSet>;
using SharedPps = std::shared_ptr<const PicParameterSet>;

// The parameter sets of a stream by id. A replaced set lives on for as long as a slice header refers to it.
class ParameterSetStore {
 public:
  // The ids are within range, as they are in every set that was read or can be written.
  SharedSps storeSps(SeqParameterSet sps) {
    SharedSps& slot = m_acSps[sps.seq_parameter_set_id];
    return slot = std::make_shared<const SeqParameterSet>(std::move(sps));
  }
  SharedPps storePps(PicParameterSet pps) {
    SharedPps& slot = m_acPps[pps.pic_parameter_set_id];
    return slot = std::make_shared<const PicParameterSet>(std::move(pps));
  }

  // Null when there is no such set.
  SharedSps getSps(int id) const { return id >= 0 && id < kMaxSpsCount ? m_acSps[id] : nullptr; }
  SharedPps getPps(int id) const { return id >= 0 && id < kMaxPpsCount ? m_acPps[id] : nullptr; }

 private:
  std::array<SharedSps, kMaxSpsCount> m_acSps;
  std::array<SharedPps, kMaxPpsCount> m_acPps;
};

}  // namespace quarvel
