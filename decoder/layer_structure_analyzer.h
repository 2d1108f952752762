#pragma once

#include <array>
#include <optional>
#include <vector>

#include "common/syntax/pic_parameter_set.h"
#include "common/syntax/sei.h"
#include "decoder/bitstream/nal_unit_reader.h"

namespace quarvel {

// What a NAL unit says about its place in a scalable stream.
struct UnitDescription {
  // An SEI unit or an AVC slice has no layer fields of its own: they are filled with what is known.
  NalUnitHeader header;
  bool isParameterSet = false;
  bool hasLayerSei = false;  // it belongs to the layer that `header` names

  // Of a parameter set, or of the sets that a slice refers to.
  int spsId = 0;
  int ppsId = 0;

  int firstMbInSlice = 0;  // as coded
  bool isRefinement = false;

  std::vector<QualityLevelSEI::Level> qualityLevels;
  // A message about the layers of the stream: the scalability information, or a change to it.
  std::optional<SEIMessage> structureMessage;
};

// Describes the NAL units of a stream one by one without decoding them, for tools that extract layers.
class LayerStructureAnalyzer {
 public:
  // Takes the unit as it stands between two start codes.
  ResultCode analyse(ByteRange bytes, UnitDescription& description);

  // The entries of the last scalability information.
  const std::vector<ScalableLayerInfo>& getLayers() const { return m_acLayers; }
  // Null until that PPS has come.
  const SliceGroupParameters* getSliceGroups(int ppsId) const {
    return m_acPps[ppsId] ? &m_acPps[ppsId]->sliceGroups : nullptr;
  }
  std::optional<int> getSliceGroupOfSubPictureLayer(int layerId) const;
  // The message of the present access unit.
  const std::optional<NonRequiredSEI>& getNonRequiredSei() const { return m_cNonRequired; }
  bool hasSeenAvcSlice() const { return m_bAvcSeen; }

 private:
  struct PpsSummary {
    int spsId = 0;
    SliceGroupParameters sliceGroups;
  };

  ResultCode analyseSlice(HeaderSyntaxReader& reader, UnitDescription& description);
  ResultCode analysePps(HeaderSyntaxReader& reader, UnitDescription& description);
  ResultCode analyseSei(HeaderSyntaxReader& reader, UnitDescription& description);
  void takeMessage(const SEIMessage& message, UnitDescription& description);
  void takeStructure(const ScalableSEI& sei);

  std::vector<ScalableLayerInfo> m_acLayers;
  int m_iTopAvcTemporalLevel = 0;
  bool m_bAvcSeen = false;
  std::array<std::optional<PpsSummary>, kMaxPpsCount> m_acPps;

  int m_iSubPictureLayerId = 0;
  std::array<std::optional<int>, ScalableSEI::kMaxEntries> m_aiSliceGroupOfLayer;

  std::optional<NonRequiredSEI> m_cNonRequired;
  bool m_bNonRequiredIsNew = false;  // no slice has followed it yet
  int m_iPreviousLayerKey = 0;
};

}  // namespace quarvel
