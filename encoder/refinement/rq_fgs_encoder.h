#pragma once

#include <memory>

#include "common/refinement/fgs_coder_base.h"
#include "encoder/mode/macroblock_encoder.h"
#include "encoder/refinement/refinement_mb_encoder.h"
#include "encoder/refinement/refinement_slice_writer.h"

namespace quarvel {

// What the encoder has of a frame beyond its base quality.
struct RefinementSource {
  const Picture& source;
  const Picture& prediction;  // of every macroblock, with the base quality's motion
  int qpRange = 0;
  PartitionLimits inheritedLimits;  // what the layers that copy the refined motion need of it
  int64_t coefficientBudget = WalkLimits::kNone;
};

// One refinement layer of the frame.
struct RefinementLayer {
  double lambda = 0;
  const AdaptiveReference* adaptiveReference = nullptr;  // for predicted key pictures
};

// Codes the progressive-refinement slices of one frame, by requantising its residual with half the step each layer.
class RQFGSEncoder : public FgsCoderBase {
 public:
  RQFGSEncoder(const BaseQuality& picture, const RefinementSource& source, MacroblockEncoder& mbEncoder);

  // Decides the slice's motion and levels.
  ResultCode startSlice(const SliceHeader& refinement, const RefinementLayer& layer);
  // Writes on until the slice holds `bitLimit` bits or the frame's coefficient budget is spent; true at its end.
  bool encodeSlice(int64_t bitLimit);
  // Closes the slice's data, and merges what has been written.
  ResultCode finishSlice();

  // Merges what has been written but leaves the slice open; encodeSlice() takes that back before it goes on.
  void mergeFragment();

  const RefinementSliceWriter& getSliceData() const { return *m_pcWriter; }
  bool isBudgetSpent() const { return m_cLimits.coefficients <= 0; }

 private:
  struct Backup {
    explicit Backup(const VideoFormat& format) : records(format, CoefficientStorage::Shared) {}

    std::vector<RefinementMb> mbs;
    MacroblockDataArray records;
  };

  ResultCode refineMotion(const RefinementLayer& layer);
  ResultCode requantizeSlice(const RefinementLayer& layer);
  RefinementMbEncoder makeMbEncoder(RefinementMb& mb, const MacroblockNeighbourhood& neighbourhood,
                                    const RefinementLayer& layer);
  ResultCode predictMb(const RefinementMb& mb, const MacroblockNeighbourhood& motion, const RefinementLayer& layer,
                       Planes prediction) const;
  void requantizeMb(RefinementMb& mb, const MacroblockRecord& decided, ConstPlanes target);
  void backupMbData();
  void restoreMbData();
  bool isKey() const { return m_cPicture.header.temporal_level == 0; }

  RefinementSource m_cSource;
  MacroblockEncoder& m_rcMbEncoder;
  Picture m_cKnownResidual;  // for motion refinement
  WalkLimits m_cLimits;

  // Of the current slice.
  RefinementSlice m_cSlice;
  std::unique_ptr<RefinementSliceWriter> m_pcWriter;
  std::unique_ptr<Backup> m_pcBackup;
};

}  // namespace quarvel
