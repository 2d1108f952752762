/*
 * Copies the field trial's records and samples out before the frame trial overwrites them in
 * place, and back again if the fields are kept.
 */
#include "encoder/slice/pair_decision.h"

namespace quarvel {

void PairDecision::setFieldsAside() {
  for (int bottom = 0; bottom < 2; ++bottom) {
    const MacroblockNeighbourhood mb = m_rcSlice.getNeighbourhood(m_iTopAddress + bottom);
    SavedMb& saved = m_acFields[bottom];
    saved.record.copy(mb.getCurrent());
    // Saved because the frame trial changes the pair's field mode, and with it where the samples
    // lie.
    saved.location = mb.getLocation();
    for (size_t i = 0; i < m_apcPictures.size(); ++i) {
      if (m_apcPictures[i]) copyMb(saved.samples[i], m_apcPictures[i]->getMb(saved.location));
    }
  }
}

void PairDecision::keep(bool field) {
  // The frame trial ran last, so its result is already in place.
  if (!field || !isFieldAllowed()) return;
  for (int bottom = 0; bottom < 2; ++bottom) {
    const SavedMb& saved = m_acFields[bottom];
    m_rcSlice.getRecord(m_iTopAddress + bottom).copy(saved.record);
    for (size_t i = 0; i < m_apcPictures.size(); ++i) {
      if (m_apcPictures[i]) copyMb(m_apcPictures[i]->getMb(saved.location), saved.samples[i]);
    }
  }
}

}  // namespace quarvel
