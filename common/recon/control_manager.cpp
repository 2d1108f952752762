/*
 * Passes a slice's settings to the transformer, intra predictor and motion compensator; the
 * deblocking filter gets none here.
 */
#include "common/recon/control_manager.h"

#include "common/syntax/slice_header.h"

namespace quarvel {

void ControlManager::initSlice(const SliceHeader& header) {
  m_cTransformer.initSlice(header);
  m_cIntraPredictor.setBitDepths(header.getSps().bit_depth_luma, header.getSps().bit_depth_chroma);
  m_cMotionCompensator.initSlice(header);
}

}  // namespace quarvel
