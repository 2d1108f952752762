/*
 * Writes and reads SEI messages, which consist of a type, a size and a payload. One walkPayload
 * overload per message lays out its fields for both directions. Writing builds a payload in its
 * own buffer to learn its size, then puts type and size before it. Reading cuts the payload out by
 * its size and parses it apart, so that an unknown or broken payload does not disturb the messages
 * after it. A nesting message carries a complete message inside its payload and goes through the
 * same functions again.
 */
#include "common/syntax/sei.h"

#include <utility>

#include "common/base/video_format.h"
#include "common/syntax/nal_unit_header.h"
#include "common/syntax/pic_parameter_set.h"

namespace quarvel {
namespace {

constexpr int kMaxNonRequiredPictures = 32;
constexpr int kMaxNestedPictures = 50;
constexpr int kMaxRefinementEntries = 4;
constexpr int kContinuationByte = 0xFF;

// A payload type or size: bytes that add up, the first below 255 being the last.
template <class Syntax>
ResultCode walkByteRun(Syntax& s, int& value, const char* element) {
  int total = 0;
  // The initial 255 only serves to enter the loop. A value of 300 is sent as 255, 45, and 255 as
  // 255, 0. When reading, the byte computed from value is replaced by the parsed one.
  for (int byte = kContinuationByte; byte == kContinuationByte; total += byte) {
    // Tested before adding, so that a long run of 255 cannot overflow total.
    TRY(s.require(total <= INT_MAX - kContinuationByte, element));
    byte = std::min(value - total, kContinuationByte);
    TRY(s.u(byte, 8, element));
  }
  value = total;
  return ResultCode::Ok;
}

struct PayloadHeader {
  int type = 0;
  int size = 0;
};

ResultCode walkSeiPayloadHeader(auto& s, PayloadHeader& header) {
  TRY(walkByteRun(s, header.type, "SEI: payload type"));
  return walkByteRun(s, header.size, "SEI: payload size");
}

// Declared early because the walkNested functions, which are no templates, call them ahead of
// their definitions.
template <class Message>
ResultCode writeSeiMessage(HeaderSyntaxWriter& writer, const Message& message);
template <class Message>
ResultCode readPayload(ByteRange payload, Message& message);

// Steps over one message and gives its type and payload.
ResultCode takePayload(HeaderSyntaxReader& reader, int& type, ByteRange& payload) {
  PayloadHeader header;
  TRY(walkSeiPayloadHeader(reader, header));
  BitReadBuffer& bits = reader.getBits();
  // Without this the subspan could reach past the end of the data.
  TRY(reader.require(header.size <= bits.getBitsLeft() / 8, "SEI: payload size", ResultCode::OutOfBits));
  type = header.type;
  payload = bits.getBytes().subspan(bits.getPosition() / 8, header.size);
  bits.skip(8 * std::ssize(payload));
  return ResultCode::Ok;
}

ResultCode walkPayload(auto& s, Holds<SceneInfoSEI> auto& sei) {
  constexpr int kLastTransitionOfOneScene = 3;
  TRY(s.flag(sei.scene_info_present_flag, "SceneInfo: scene_info_present_flag"));
  if (!sei.scene_info_present_flag) return ResultCode::Ok;
  TRY(s.ue(sei.scene_id, kAnyUnsigned, "SceneInfo: scene_id"));
  TRY(s.ue(sei.scene_transition_type, kAnyUnsigned, "SceneInfo: scene_transition_type"));
  // Transition types above 3 involve two scenes, so a second id follows.
  if (sei.scene_transition_type <= kLastTransitionOfOneScene) return ResultCode::Ok;
  return s.ue(sei.second_scene_id, kAnyUnsigned, "SceneInfo: second_scene_id");
}

ResultCode walkPayload(auto& s, Holds<SubSeqSEI> auto& sei) {
  TRY(s.ue(sei.sub_seq_layer_num, {0, 255}, "SubSeqSEI: sub_seq_layer_num"));
  TRY(s.ue(sei.sub_seq_layer_id, kAnyUnsigned, "SubSeqSEI: sub_seq_layer_id"));
  TRY(s.flag(sei.first_ref_pic_flag, "SubSeqSEI: first_ref_pic_flag"));
  TRY(s.flag(sei.leading_non_ref_pic_flag, "SubSeqSEI: leading_non_ref_pic_flag"));
  TRY(s.flag(sei.last_pic_flag, "SubSeqSEI: last_pic_flag"));
  TRY(s.flag(sei.sub_seq_frame_num_flag, "SubSeqSEI: sub_seq_frame_num_flag"));
  if (!sei.sub_seq_frame_num_flag) return ResultCode::Ok;
  return s.ue(sei.sub_seq_frame_num, kAnyUnsigned, "SubSeqSEI: sub_seq_frame_num");
}

ResultCode walkPayload(auto& s, Holds<MotionConstrainedSEI> auto& sei) {
  TRY(walkUeList(s, sei.slice_group_id, biased(1, kMaxSliceGroups), "MotionConstrainedSEI: slice groups"));
  TRY(s.flag(sei.exact_sample_value_match_flag, "MotionConstrainedSEI: exact_sample_value_match_flag"));
  return s.flag(sei.frm_rate_info_present_flag, "MotionConstrainedSEI: frm_rate_info_present_flag");
}

ResultCode walkPayload(auto& s, Holds<ScalableSEI> auto& sei) { return walkMember(s, sei); }

ResultCode walkPayload(auto& s, Holds<SubPictureScalableSEI> auto& sei) {
  return s.ue(sei.layer_id, kAnyUnsigned, "SubPictureScalableSEI: layer_id");
}

ResultCode walkPayload(auto& s, Holds<NonRequiredSEI> auto& sei) {
  TRY(walkCount(s, sei.entries, biased(1, kMaxLayers), "NonRequiredSEI: num_info_entries_minus1"));
  for (auto& entry : sei.entries) {
    TRY(s.u(entry.entry_dependency_id, 3, "NonRequiredSEI: entry_dependency_id"));
    TRY(walkCount(s, entry.pictures, biased(1, kMaxNonRequiredPictures), "NonRequiredSEI: num_pics_minus1"));
    for (auto& picture : entry.pictures) {
      TRY(s.u(picture.dependency_id, 3, "NonRequiredSEI: dependency_id"));
      TRY(s.u(picture.quality_level, 2, "NonRequiredSEI: quality_level"));
      TRY(s.u(picture.fragment_order, 2, "NonRequiredSEI: fragment_order"));
    }
  }
  return ResultCode::Ok;
}

ResultCode walkPayload(auto& s, Holds<QualityLevelSEI> auto& sei) {
  // Four bits hold the plain number, so there can be 0 to 15 levels. It passes through a local, as
  // a reader can size the vector only once the number is known.
  int count = static_cast<int>(sei.levels.size());
  TRY(s.u(sei.dependency_id, 3, "QualityLevelSEI: dependency_id"));
  TRY(s.u(count, 4, "QualityLevelSEI: num_levels"));
  TRY(s.resize(sei.levels, count, "QualityLevelSEI: num_levels"));
  for (auto& level : sei.levels) {
    TRY(s.u(level.quality_level, 8, "QualityLevelSEI: quality_level"));
    TRY(s.ue(level.delta_bytes_rate_of_level, kAnyUnsigned, "QualityLevelSEI: delta_bytes_rate_of_level"));
  }
  return ResultCode::Ok;
}

ResultCode walkPayload(auto& s, Holds<ScalableSEILayersNotPresent> auto& sei) {
  TRY(walkCount(s, sei.layer_id, {0, ScalableSEI::kMaxEntries}, "LayersNotPresent: num_layers"));
  for (auto& id : sei.layer_id) TRY(s.u(id, 8, "LayersNotPresent: layer_id"));
  return ResultCode::Ok;
}

ResultCode walkPayload(auto& s, Holds<ScalableSeiDependencyChange> auto& sei) {
  TRY(walkCount(s, sei.layers, biased(1, ScalableSEI::kMaxEntries), "DependencyChange: num_layers_minus1"));
  for (auto& layer : sei.layers) {
    TRY(s.u(layer.layer_id, 8, "DependencyChange: layer_id"));
    TRY(s.flag(layer.layer_dependency_info_present_flag, "DependencyChange: layer_dependency_info_present_flag"));
    // Keeps either the list itself or a delta that points to another layer's. The delta is stored
    // as sent and not resolved, unlike in the scalability information message.
    if (layer.layer_dependency_info_present_flag) {
      TRY(walkUeList(s, layer.directly_dependent_layer_id_delta_minus1, {0, ScalableSEI::kMaxEntries},
                     "DependencyChange: dependent layers"));
    } else {
      TRY(s.ue(layer.layer_dependency_info_src_layer_id_delta_minus1, kAnyUnsigned,
               "DependencyChange: layer_dependency_info_src_layer_id_delta_minus1"));
    }
  }
  return ResultCode::Ok;
}

ResultCode walkNested(HeaderSyntaxWriter& writer, const SceneInfoSEI& nested) {
  // The nested message has to start on a byte boundary, because takePayload locates its payload by
  // whole bytes.
  writer.getBits().alignWithZeros();
  return writeSeiMessage(writer, nested);
}

ResultCode walkNested(HeaderSyntaxReader& reader, SceneInfoSEI& nested) {
  reader.getBits().skipToByteBoundary();
  int type = 0;
  ByteRange payload;
  TRY(takePayload(reader, type, payload));
  // Scene information is the one message accepted here; another type fails the nesting message as
  // a whole, and readSeiMessage then leaves it out.
  TRY(reader.require(type == SceneInfoSEI::kPayloadType, "ScalableNestingSei: nested payload type"));
  return readPayload(payload, nested);
}

ResultCode walkPayload(auto& s, Holds<ScalableNestingSei> auto& sei) {
  TRY(s.flag(sei.all_pictures_in_au_flag, "ScalableNestingSei: all_pictures_in_au_flag"));
  if (!sei.all_pictures_in_au_flag) {
    TRY(walkCount(s, sei.pictures, {1, kMaxNestedPictures}, "ScalableNestingSei: num_pictures"));
    for (auto& picture : sei.pictures) {
      TRY(s.u(picture.dependency_id, 3, "ScalableNestingSei: dependency_id"));
      TRY(s.u(picture.quality_level, 2, "ScalableNestingSei: quality_level"));
    }
  }
  // Has to come last. The nested message fills whole bytes, so the outer payload ends on a
  // boundary and needs no fill bits.
  return walkNested(s, sei.sceneInfo);
}

// Lists in three levels, from dependency layers over quality levels to chroma offsets; a count has
// to be walked before the entries it sizes.
ResultCode walkPayload(auto& s, Holds<PRComponentInfo> auto& sei) {
  TRY(walkCount(s, sei.layers, biased(1, kMaxLayers), "PRComponentInfo: num_dependency_id_minus1"));
  for (auto& layer : sei.layers) {
    TRY(s.u(layer.pr_dependency_id, 3, "PRComponentInfo: pr_dependency_id"));
    TRY(walkCount(s, layer.levels, biased(1, kMaxRefinementEntries), "PRComponentInfo: num_quality_levels_minus1"));
    for (auto& level : layer.levels) {
      TRY(s.u(level.pr_quality_level, 2, "PRComponentInfo: pr_quality_level"));
      TRY(walkUeList(s, level.chroma_offset, biased(1, kMaxRefinementEntries), "PRComponentInfo: chroma offsets"));
    }
  }
  return ResultCode::Ok;
}

// A payload that ends inside a byte is filled up with a one and zeros.
template <class Message>
ResultCode writeSeiMessage(HeaderSyntaxWriter& writer, const Message& message) {
  // The size stands before the payload, so the payload has to be finished first.
  BufferBitWriter bits;
  HeaderSyntaxWriter payloadWriter(bits);
  const ResultCode result = walkPayload(payloadWriter, message);
  // Hands the inner writer's failed element and result to the outer writer, as the inner one is
  // gone after the return.
  TRY(writer.require(result == ResultCode::Ok, payloadWriter.getFailedElement(), result));
  if (bits.getBitsToByteBoundary() != 0) bits.writeTrailingBits();

  const ByteRange payload = bits.flush();
  // Taken after the fill bits were added, so the size covers them.
  PayloadHeader header{Message::kPayloadType, static_cast<int>(payload.size())};
  TRY(walkSeiPayloadHeader(writer, header));
  writer.getBits().writeBytes(payload);
  return ResultCode::Ok;
}

template <class Message>
ResultCode readPayload(ByteRange payload, Message& message) {
  // A reader limited to this payload, so that a malformed one runs out of bits instead of reading
  // into the next message.
  BitReadBuffer bits(payload, 8 * std::ssize(payload));
  HeaderSyntaxReader reader(bits);
  TRY(walkPayload(reader, message));
  const int fill = bits.getBitsToByteBoundary();
  // If 3 bits are left they must be 100, that is 1 << 2. A payload that ends on a boundary has no
  // fill.
  return reader.require(fill == 0 || bits.get(fill) == 1U << (fill - 1), "SEI: alignment_bits");
}

// Appends the next message as whichever alternative of the variant has its type.
template <class... Messages>
ResultCode readSeiMessage(HeaderSyntaxReader& reader, std::vector<std::variant<Messages...>>& messages) {
  int type = 0;
  ByteRange payload;
  TRY(takePayload(reader, type, payload));
  // An alternative starts from a fresh object that is kept only if its type matches and its
  // payload parses, so a half-read message is dropped. Neither an unknown type nor a failed
  // payload is an error here; a size beyond the data is, through takePayload.
  const auto readAs = [&](auto message) {
    if (type == message.kPayloadType && readPayload(payload, message) == ResultCode::Ok) {
      messages.emplace_back(std::move(message));
    }
  };
  (readAs(Messages{}), ...);
  return ResultCode::Ok;
}

}  // namespace

ResultCode writeSeiNalUnit(HeaderSyntaxWriter& writer, std::span<const SEIMessage> messages) {
  TRY(NalUnitHeader{.nal_unit_type = NalUnitType::Sei}.write(writer));
  // A message ends on a byte boundary, so the next can begin at once. The trailing bits of the
  // unit are not written here.
  for (const SEIMessage& message : messages) {
    TRY(std::visit([&](const auto& payload) { return writeSeiMessage(writer, payload); }, message));
  }
  return ResultCode::Ok;
}

// Expects a reader that is already past the NAL unit header. A successful turn consumes at least
// one type byte and one size byte, so the loop comes to an end. New messages go behind those
// already in the vector.
ResultCode readSeiMessageList(HeaderSyntaxReader& reader, std::vector<SEIMessage>& messages) {
  while (reader.getBits().hasMoreRbspData()) TRY(readSeiMessage(reader, messages));
  return ResultCode::Ok;
}

}  // namespace quarvel
