#pragma once

#include <array>
#include <optional>
#include <vector>

#include "common/syntax/header_syntax.h"

namespace quarvel {

// Information about a layer that is either sent, or taken from the entry with the index layer_id - srcLayerIdDelta.
template <class Info>
struct InheritableInfo : Info {
  bool present = false;
  int srcLayerIdDelta = 0;

  bool operator==(const InheritableInfo&) const = default;
};

// One entry of the scalability information message: a dependency layer at one temporal and quality level.
struct ScalableLayerInfo {
  struct ProfileLevel {
    int layer_profile_idc = 0;
    std::array<bool, 4> layer_constraint_set_flag{};
    int layer_level_idc = 0;
    bool operator==(const ProfileLevel&) const = default;
  };
  struct Bitrate {
    int avg_bitrate = 0;
    int max_bitrate_layer = 0;
    int max_bitrate_decoded_picture = 0;
    int max_bitrate_calc_window = 0;
    bool operator==(const Bitrate&) const = default;
  };
  struct FrameRate {
    int constant_frm_bitrate_idc = 0;
    int avg_frm_rate = 0;  // frames in 256 seconds
    bool operator==(const FrameRate&) const = default;
  };
  struct FrameSize {
    int frm_width_in_mbs_minus1 = 0;
    int frm_height_in_mbs_minus1 = 0;
    bool operator==(const FrameSize&) const = default;
  };
  struct SubRegion {
    int base_region_layer_id = 0;
    bool dynamic_rect_flag = false;
    int horizontal_offset = 0;
    int vertical_offset = 0;
    int region_width = 0;
    int region_height = 0;
    bool operator==(const SubRegion&) const = default;
  };
  struct SliceRectangle {
    int first_mb_in_slice = 0;
    int slice_width_in_mbs_minus1 = 0;
    int slice_height_in_mbs_minus1 = 0;
    bool operator==(const SliceRectangle&) const = default;
  };
  enum class DivisionType { Grid, Rectangles, Map, Reserved };
  struct SliceDivision {
    DivisionType iroi_slice_division_type = DivisionType::Grid;
    int grid_slice_width_in_mbs_minus1 = 0;
    int grid_slice_height_in_mbs_minus1 = 0;
    std::vector<SliceRectangle> rectangles;
    int num_slice_minus1 = 0;   // of a map
    std::vector<int> slice_id;  // one for each macroblock
    bool operator==(const SliceDivision&) const = default;
  };
  struct Dependencies {
    std::vector<int> directly_dependent_layer_id_delta;
    bool operator==(const Dependencies&) const = default;
  };
  struct ParameterSets {
    std::vector<int> init_seq_parameter_set_id_delta;
    std::vector<int> init_pic_parameter_set_id_delta;
    bool operator==(const ParameterSets&) const = default;
  };

  int layer_id = 0;
  int simple_priority_id = 0;
  bool discardable_flag = false;
  int temporal_level = 0;
  int dependency_level = 0;
  int quality_level = 0;
  bool exact_interlayer_pred_flag = false;

  InheritableInfo<ProfileLevel> profileLevel;
  std::optional<Bitrate> bitrate;
  InheritableInfo<FrameRate> frameRate;
  InheritableInfo<FrameSize> frameSize;
  InheritableInfo<SubRegion> subRegion;
  std::optional<int> roi_id;
  std::optional<SliceDivision> sliceDivision;
  InheritableInfo<Dependencies> dependencies;
  InheritableInfo<ParameterSets> parameterSets;

  bool operator==(const ScalableLayerInfo&) const = default;
};

// The scalability information message: every layer that can be taken from the stream.
struct ScalableSEI {
  static constexpr int kPayloadType = 22;
  static constexpr int kMaxEntries = 256;

  bool temporal_level_nesting_flag = false;
  std::vector<ScalableLayerInfo> layers;

  // The temporal level that ends the leading entries of dependency level 0, if there are any.
  std::optional<int> getTopLevelOfLowestLayer() const;

  ResultCode write(HeaderSyntaxWriter& writer) const;
  ResultCode read(HeaderSyntaxReader& reader);
  bool operator==(const ScalableSEI&) const = default;
};

}  // namespace quarvel
