/*
 * Keeps a second set of selected record fields and exchanges it with the live one. After a save,
 * each swap switches between the two states, so a second swap brings back the first. The array
 * must keep the size it had when saved.
 */
#include "common/macroblock/macroblock_data_backup.h"

#include <utility>

namespace quarvel {

void MacroblockDataBackup::save(const MacroblockDataArray& array) {
  m_cModes.clear();
  m_cMotion.clear();
  for (const MacroblockRecord& record : array.getRecords()) {
    m_cModes.push_back(record.getModeInfo());
    if (m_eFields == Fields::TextureAndMotion) m_cMotion.push_back(record.m_acMotion);
  }
}

void MacroblockDataBackup::swap(MacroblockDataArray& array) {
  for (size_t i = 0; i < m_cModes.size(); ++i) {
    MacroblockRecord& record = array.getRecords()[i];
    MacroblockModeInfo& saved = m_cModes[i];
    std::swap(saved.m_iQp, record.m_iQp);
    std::swap(saved.m_uiCbpBits, record.m_uiCbpBits);
    std::swap(saved.m_uiCodedBlockFlags, record.m_uiCodedBlockFlags);
    std::swap(saved.m_bTransform8x8, record.m_bTransform8x8);
    // Without motion in the selection m_cMotion is empty, so this must come before it is indexed.
    if (m_eFields == Fields::Texture) continue;
    std::swap(saved.m_eMode, record.m_eMode);
    std::swap(saved.m_aeBlockModes, record.m_aeBlockModes);
    std::swap(saved.m_uiDirections, record.m_uiDirections);
    std::swap(m_cMotion[i], record.m_acMotion);
  }
}

}  // namespace quarvel
