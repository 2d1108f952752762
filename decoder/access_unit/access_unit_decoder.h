#pragma once

#include <array>
#include <bitset>
#include <optional>

#include "common/syntax/poc_state.h"
#include "decoder/access_unit/access_unit.h"
#include "decoder/access_unit/lost_picture.h"
#include "decoder/layer/control_mng_h264_avc_decoder.h"
#include "decoder/store/picture_sink.h"

namespace quarvel {

// Gathers the slices of one access unit, works out what is needed of each of its pictures, and has the layers decode
// them.
class AccessUnitDecoder {
 public:
  AccessUnitDecoder(PictureSink& sink, ConcealmentMode concealment)
      : m_rcSink(sink), m_eConcealment(concealment), m_cControl(sink, concealment) {}

  // `temporalLevels` are those that the layer has in the stream.
  void setTargetLayer(int dependencyId, TemporalLevels temporalLevels) {
    m_cControl.setTargetLayer(dependencyId);
    m_cTargetLevels = temporalLevels;
  }
  // A slice of the next access unit first has the present one decoded.
  ResultCode addSlice(CodedSlice slice);
  ResultCode addSuffix(const SliceHeader& suffix);
  // Stands in for the slices of a picture, in their place in the stream. Unavailable when its layer has had no slice.
  ResultCode addLostPicture(const LostPicture& lost);
  // The header of the layer's last slice of quality level 0, or null before the first.
  const SliceHeader* getLastHeader(int layer) const {
    return m_acLastHeaders[layer] ? &*m_acLastHeaders[layer] : nullptr;
  }
  // Without concealment, a unit that goes unread: an AVC slice without its prefix unit, or the unit that came in the
  // place of a prefix unit's AVC slice. The picture of the target layer is lost when it is that AVC picture or that
  // unit's.
  void countLostUnit(const NalUnitHeader& next) {
    const int target = m_cControl.getTargetLayer();
    m_aiUndecodedPictures[kLost] += target == 0 || (next.isScalableSlice() && next.dependency_id == target);
  }

  // Of a unit of layer 0's quality levels above 0 that could not be read, after a prefix unit alone. Where the next
  // slice is such a unit whose AVC picture is not here, it belongs to the same picture.
  void countLostAvcPicture(const NalUnitHeader& unit) {
    countLostUnit(unit);
    m_bLostAvcPictureUnnamed = true;
  }

  // Empties the access unit, also when a picture fails; that picture is not output.
  ResultCode finishAccessUnit();
  // After a unit of it that could not be read: none of its pictures is decoded, for none would be as it was coded.
  void discardAccessUnit() { m_cAccessUnit.clear(); }
  // After the access unit has been finished: outputs the frames that wait, and has every layer begin again at its next
  // IDR picture. The pictures of the target layer before that are counted as those before its first.
  ResultCode endSequence();
  // Fails after the frames if pictures of the target layer have arrived that could not be decoded, and names them.
  ResultCode flush();
  // By layer, those decoded so far.
  const std::array<int, kMaxLayers>& getConcealedPictures() const { return m_aiConcealedPictures; }

 private:
  bool isOfLostAvcPicture(const CodedSlice& slice, bool counted);
  void settleLostPrefix();
  ResultCode decodeAccessUnit();
  // True where the access unit holds the second fields of the frame of the one before.
  bool countLostTargetPicture();
  void countLostTargetPicture(bool whole, int temporalLevel);
  // A frame that the stream leaves open is lost where it lacks the picture of the target layer, or one of its fields.
  void closeOpenFrame();
  void dropUnneededPictures();
  void dropMisnumberedPictures();
  void selectConcealment(CodedPicture& picture) const;
  void noteOwnLoop(const SliceHeader& header);
  PictureNeeds findNeeds(std::span<const CodedPicture> pictures, size_t index) const;

  const PictureSink& m_rcSink;
  const ConcealmentMode m_eConcealment;
  ControlMngH264AVCDecoder m_cControl;
  AccessUnit m_cAccessUnit;
  AccessUnit m_cLastAccessUnit;                  // the one decoded before, with the second fields of its frames
  std::optional<SliceHeader> m_cLostAvcPicture;  // a unit of the last whose quality units went with it
  bool m_bLostAvcPictureUnnamed = false;         // counted, but known by no unit yet
  std::array<PocState, kMaxLayers> m_acPocStates;
  std::array<std::optional<SliceHeader>, kMaxLayers> m_acLastHeaders;      // of quality level 0
  std::array<std::bitset<kMaxQualityLevel + 1>, kMaxLayers> m_acOwnLoops;  // by layer and quality level
  std::array<int, kMaxLayers> m_aiOwnLoopRefinementLevels = {};            // the refinement that those loops use
  // What an access unit has of the target layer.
  enum class TargetPicture { None, Field, Frame };
  // An access unit whose frame the next one may complete: that of a first field, and one that lacks the picture of
  // the target layer, whose first field may be what the stream lost.
  struct OpenFrame {
    int highestLayer = 0;
    int temporalLevel = 0;
    std::optional<FrameField> lowestField;
    TargetPicture target = TargetPicture::None;
    std::optional<FrameField> targetField;
  };
  bool completes(const OpenFrame& open, TargetPicture target, const CodedPicture* targetPicture) const;
  bool pairs(const FrameField& first, const SliceHeader& header) const;

  TemporalLevels m_cTargetLevels;
  bool m_bSequenceEnded = false;  // an end of sequence has come, and no IDR picture of the target layer since
  std::optional<OpenFrame> m_cOpenFrame;
  // Of the target layer: those that arrived before its first IDR picture, those that needed a reference picture that
  // never came, or came after such a picture and before the next IDR picture, those that were lost, those that came
  // after their place in output order, and those whose frame_num cannot stand where they came.
  enum UndecodedReason { kBeforeIdr, kLostReference, kLost, kPassed, kMisnumbered, kReasons };
  std::array<int, kReasons> m_aiUndecodedPictures = {};
  std::array<int, kMaxLayers> m_aiConcealedPictures = {};
};

}  // namespace quarvel
