#pragma once

#include <span>
#include <variant>
#include <vector>

#include "common/syntax/header_syntax.h"
#include "common/syntax/scalable_sei.h"

namespace quarvel {

// Only sent inside a ScalableNestingSei.
struct SceneInfoSEI {
  static constexpr int kPayloadType = 9;

  bool scene_info_present_flag = false;
  int scene_id = 0;
  int scene_transition_type = 0;
  int second_scene_id = 0;

  bool operator==(const SceneInfoSEI&) const = default;
};

// Gives the temporal level of an AVC picture.
struct SubSeqSEI {
  static constexpr int kPayloadType = 10;

  int sub_seq_layer_num = 0;
  int sub_seq_layer_id = 0;
  bool first_ref_pic_flag = false;
  bool leading_non_ref_pic_flag = false;
  bool last_pic_flag = false;
  bool sub_seq_frame_num_flag = false;
  int sub_seq_frame_num = 0;

  bool operator==(const SubSeqSEI&) const = default;
};

// Names the slice groups of a region of interest.
struct MotionConstrainedSEI {
  static constexpr int kPayloadType = 18;

  std::vector<int> slice_group_id;
  bool exact_sample_value_match_flag = true;
  bool frm_rate_info_present_flag = false;

  bool operator==(const MotionConstrainedSEI&) const = default;
};

// Names the layer of the region of interest that the next message describes.
struct SubPictureScalableSEI {
  static constexpr int kPayloadType = 23;

  int layer_id = 0;

  bool operator==(const SubPictureScalableSEI&) const = default;
};

// For each target layer, the pictures of the access unit that it can do without.
struct NonRequiredSEI {
  static constexpr int kPayloadType = 24;

  struct NonRequiredPicture {
    int dependency_id = 0;
    int quality_level = 0;
    int fragment_order = 0;
    bool operator==(const NonRequiredPicture&) const = default;
  };
  struct Entry {
    int entry_dependency_id = 0;
    std::vector<NonRequiredPicture> pictures;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;

  bool operator==(const NonRequiredSEI&) const = default;
};

// The sizes of a picture's quality levels.
struct QualityLevelSEI {
  static constexpr int kPayloadType = 25;

  struct Level {
    int quality_level = 0;
    int delta_bytes_rate_of_level = 0;
    bool operator==(const Level&) const = default;
  };
  int dependency_id = 0;
  std::vector<Level> levels;

  bool operator==(const QualityLevelSEI&) const = default;
};

// Entries of the ScalableSEI whose units have been removed.
struct ScalableSEILayersNotPresent {
  static constexpr int kPayloadType = 26;

  std::vector<int> layer_id;

  bool operator==(const ScalableSEILayersNotPresent&) const = default;
};

// Entries of the ScalableSEI whose dependencies change.
struct ScalableSeiDependencyChange {
  static constexpr int kPayloadType = 27;

  struct Layer {
    int layer_id = 0;
    bool layer_dependency_info_present_flag = false;
    std::vector<int> directly_dependent_layer_id_delta_minus1;
    int layer_dependency_info_src_layer_id_delta_minus1 = 0;
    bool operator==(const Layer&) const = default;
  };
  std::vector<Layer> layers;

  bool operator==(const ScalableSeiDependencyChange&) const = default;
};

// Scene information that applies to some or all pictures of the access unit.
struct ScalableNestingSei {
  static constexpr int kPayloadType = 28;

  struct NestedPicture {
    int dependency_id = 0;
    int quality_level = 0;
    bool operator==(const NestedPicture&) const = default;
  };
  bool all_pictures_in_au_flag = false;
  std::vector<NestedPicture> pictures;
  SceneInfoSEI sceneInfo;

  bool operator==(const ScalableNestingSei&) const = default;
};

// Where the chroma data of each progressive-refinement slice starts.
struct PRComponentInfo {
  static constexpr int kPayloadType = 29;

  struct Level {
    int pr_quality_level = 0;
    std::vector<int> chroma_offset;
    bool operator==(const Level&) const = default;
  };
  struct Layer {
    int pr_dependency_id = 0;
    std::vector<Level> levels;
    bool operator==(const Layer&) const = default;
  };
  std::vector<Layer> layers;

  bool operator==(const PRComponentInfo&) const = default;
};

using SEIMessage =
    std::variant<SubSeqSEI, MotionConstrainedSEI, ScalableSEI, SubPictureScalableSEI, NonRequiredSEI, QualityLevelSEI,
                 ScalableSEILayersNotPresent, ScalableSeiDependencyChange, ScalableNestingSei, PRComponentInfo>;

// The NAL unit header and the messages.
ResultCode writeSeiNalUnit(HeaderSyntaxWriter& writer, std::span<const SEIMessage> messages);

// Appends the messages that follow the NAL unit header. Unknown and malformed ones are skipped; only a message that
// is longer than the rest of the unit is a failure.
ResultCode readSeiMessageList(HeaderSyntaxReader& reader, std::vector<SEIMessage>& messages);

}  // namespace quarvel
