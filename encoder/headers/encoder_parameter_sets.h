#pragma once

#include <array>
#include <vector>

#include "common/syntax/parameter_set_store.h"
#include "encoder/bitstream/encoder_output.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// The sets that the slices of one layer refer to.
struct LayerParameterSets {
  SharedSps sps;
  // Non-key pictures are coded in the residual domain, which is exact only under constrained intra prediction.
  SharedPps nonKeyPps;
  SharedPps keyPps;  // the same set in a layer that is always constrained
};

// The parameter sets of a scalable run, and the units that open its stream.
class EncoderParameterSets {
 public:
  // Refuses, before any file is made, a configuration whose sets cannot be built, and prints what the sets leave out
  // of it. Every run is checked so; building the sets again does not print.
  static ResultCode check(const EncoderConfig& config);

  // Fails when a layer fits no level.
  ResultCode buildParameterSets(const EncoderConfig& config);

  const LayerParameterSets& getLayer(int layer) const { return m_acSets[layer]; }
  // The level_idc of each layer, by layer index.
  std::vector<int> getLevelIdcs(const EncoderConfig& config) const;
  // The sets of a layer's refinement slices: its own, but a lone layer has extra ones in the scalable profile.
  const LayerParameterSets& getRefinementSets(int layer) const {
    return m_bHasRefinementSets ? m_acSets.back() : m_acSets[layer];
  }

  // The region-of-interest messages, then every SPS, then every PPS.
  ResultCode write(const EncoderConfig& config, EncoderOutput& output);
  // What write spent on the sets of a layer, start codes included.
  int getWrittenBits(int layer) const { return m_aiWrittenBits[layer]; }

 private:
  void addSets(const EncoderConfig& config, const LayerConfig& layer, SeqParameterSet sps);
  ResultCode emit(const ByteBuffer& unit, int spsId, EncoderOutput& output);

  std::vector<LayerParameterSets> m_acSets;  // by seq_parameter_set_id
  bool m_bHasRefinementSets = false;
  std::array<int, kMaxLayers> m_aiWrittenBits{};
};

}  // namespace quarvel
