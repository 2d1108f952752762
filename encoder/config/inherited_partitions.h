#pragma once

#include <span>

#include "common/syntax/level_limits.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// What the layers that must inherit a layer's partitions need of them, beyond the layer's own level: the vectors per
// two macroblocks and the small bi-predicted partitions of H.264 clause A.3. It is set up once, from the configuration
// and the levels of the layers above, and each layer keeps it besides its own level.
struct InheritedPartitions {
  PartitionLimits always;
  PartitionLimits keyPictures;  // holds `always`; more where a quality level above inherits in key pictures only

  // `levelIdcs` holds the level of every layer.
  static InheritedPartitions derive(const EncoderConfig& config, std::span<const int> levelIdcs, int layer);

  const PartitionLimits& of(bool keyPicture) const { return keyPicture ? keyPictures : always; }
};

// Refuses a layer that must inherit partitions which no limit on the layer below can keep within the layer's level.
ResultCode checkInheritedPartitions(const EncoderConfig& config, std::span<const int> levelIdcs);

}  // namespace quarvel
