#pragma once

#include <array>
#include <optional>

#include "common/base/result_code.h"
#include "common/base/video_format.h"
#include "common/syntax/slice_header.h"

namespace quarvel {

// The part of a layer's frame that its base layer covers, in luma samples. It may overhang the frame.
struct CropWindow {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  static CropWindow fromOffsets(const ScaledBaseOffsets& offsets, const VideoFormat& layer);
  ScaledBaseOffsets toOffsets(const VideoFormat& layer) const;
  bool operator==(const CropWindow&) const = default;
};

// The window that a slice and its sequence parameter set announce.
CropWindow getCropWindow(const SliceHeader& slice);

// The one check of configurations, crop files and streams: null, or what is wrong with the window.
// `inFieldUnits` is for windows that the slice headers of an interlaced layer carry.
const char* findCropWindowFault(const CropWindow& window, const VideoFormat& base, const VideoFormat& layer,
                                bool inFieldUnits);

enum class SpatialScalability {
  SameSize = 0,  // at most placed in a larger picture, on macroblock steps
  Dyadic = 1,
  Extended = 3,
};

// Which rows of the base picture give which rows of the layer's frame. Where only one field is computed, the other is
// interpolated from it.
enum class ResampleMode {
  Frame = 0,
  BothFields = 1,
  FrameToTopField = 2,
  FrameToBottomField = 3,
  TopField = 4,
  BottomField = 6,
};

struct ChromaPhase {
  int x = -1;
  int y = 0;
  bool operator==(const ChromaPhase&) const = default;
};

// How a picture relates to its base picture. It follows from the two slice headers alone, so both programs agree on it.
struct ResizeParameters {
  EssMode m_eExtendedSpatialScalability = EssMode::None;
  SpatialScalability m_eSpatialScalabilityType = SpatialScalability::SameSize;
  ResampleMode m_eResampleMode = ResampleMode::Frame;
  VideoFormat m_cBase;
  VideoFormat m_cLayer;
  CropWindow m_cWindow;
  ChromaPhase m_cBaseChromaPhase;
  ChromaPhase m_cChromaPhase;

  // Fails when findCropWindowFault objects. An Extended type without an EssMode is left to the caller to refuse.
  ResultCode derive(const SliceHeader& slice, const SliceHeader& base);

  bool isScaled() const { return m_eSpatialScalabilityType != SpatialScalability::SameSize; }
  bool needsUpsampling() const { return isScaled() || m_eResampleMode != ResampleMode::Frame; }
  bool isIdentity() const { return !needsUpsampling() && m_cBase == m_cLayer && m_cWindow.x == 0 && m_cWindow.y == 0; }
  void print() const;
  bool operator==(const ResizeParameters&) const = default;
};

// The windows of a layer's recent pictures by POC, for vectors between pictures whose windows differ.
class PictureCropTable {
 public:
  void storePictureCrop(const SliceHeader& slice);
  std::optional<CropWindow> selectPictureCrop(int poc) const;

 private:
  struct Entry {
    std::optional<int> poc;
    CropWindow window;
  };
  static constexpr unsigned kEntries = 1024;  // more than the POCs of the two longest groups of pictures

  std::array<Entry, kEntries> m_acEntries;
};

}  // namespace quarvel
