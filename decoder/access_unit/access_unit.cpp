#include "decoder/access_unit/access_unit.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/base/report.h"

namespace quarvel {
namespace {

// What one macroblock can start at most. These bound the memory that a stream of repeated units can claim.
constexpr int kMaxSlicesPerMb = 2;  // primary and redundant
constexpr int kMaxRefinementUnitsPerMb = kMaxQualityLevel * (kMaxFragmentOrder + 1);

std::pair<int, int> layerKeyOf(const SliceHeader& header) { return {header.dependency_id, header.quality_level}; }

bool isRefinedBy(const SliceHeader& picture, const SliceHeader& refinement) {
  return picture.dependency_id == refinement.dependency_id && picture.frame_num == refinement.frame_num &&
         picture.pic_order_cnt_lsb == refinement.pic_order_cnt_lsb &&
         picture.getPicStructure() == refinement.getPicStructure();
}

// A joined stream that starts again sends its parameter sets again first: its slices refer to sets of their own.
bool sharesParameterSets(const SliceHeader& one, const SliceHeader& other) {
  return one.getSharedSps() == other.getSharedSps() && one.getSharedPps() == other.getSharedPps();
}

}  // namespace

bool AccessUnit::isEndedBy(const SliceHeader& header) const {
  if (isEmpty()) return false;
  const SliceHeader& last = m_cPictures.back().getHeader();
  if (layerKeyOf(header) < layerKeyOf(last) || header.getPoc() != last.getPoc()) return true;
  if (layerKeyOf(header) != layerKeyOf(last)) return false;
  // Where streams were joined, two IDR pictures in a row may have the same header. A joined stream starts again with
  // its lowest layer; any other slice that comes twice is one slice, which arrived twice.
  const bool startsAgain = m_cPictures.size() == 1 && header.isIdrNalUnit() && header.redundant_pic_cnt == 0 &&
                           !header.compareSliceIdentity(&last);
  return startsAgain || header.detectNewPicture(&last).newPicture;
}

bool AccessUnit::restartsOrderCounts(const SliceHeader& header) const {
  if (!header.isIdrNalUnit()) return false;
  if (header.dependency_id == 0) return true;
  return !isEmpty() && m_cPictures.front().getHeader().isIdrPicture() && header.pic_order_cnt_lsb == 0;
}

// The bytes of a unit are its NAL unit header and its payload. Those of a prefix unit are not among them, and a joined
// stream that starts again sends its parameter sets again first.
bool AccessUnit::holdsCopyOf(const CodedSlice& slice) const {
  const SliceHeader& header = slice.header;
  const auto isCopied = [&](const CodedSlice& held) {
    const bool sameNalUnitHeader = header.isScalableSlice() ? static_cast<const NalUnitHeader&>(held.header) == header
                                                            : held.header.nal_unit_type == header.nal_unit_type &&
                                                                  held.header.nal_ref_idc == header.nal_ref_idc;
    return sameNalUnitHeader && held.payload == slice.payload && !held.isConcealed() &&
           sharesParameterSets(held.header, header);
  };
  return std::ranges::any_of(m_cPictures, [&](const CodedPicture& picture) {
    return std::ranges::any_of(picture.slices, isCopied) || std::ranges::any_of(picture.refinements, isCopied);
  });
}

bool AccessUnit::completesFieldsOf(const AccessUnit& first) const {
  const auto isSecondField = [&](const CodedPicture& second) {
    const SliceHeader& header = second.getHeader();
    return std::ranges::any_of(first.m_cPictures, [&](const CodedPicture& picture) {
      const SliceHeader& held = picture.getHeader();
      return held.field_pic_flag && FrameField::of(held).isCompletedBy(header);
    });
  };
  return !isEmpty() && std::ranges::all_of(m_cPictures, isSecondField);
}

bool AccessUnit::holdsAvcPictureOf(const SliceHeader& quality) const {
  return std::ranges::any_of(m_cPictures, [&](const CodedPicture& picture) {
    return picture.getQualityLevel() == 0 && isRefinedBy(picture.getHeader(), quality);
  });
}

const CodedPicture* AccessUnit::findIdrPictureLike(const SliceHeader& header) const {
  const auto found = std::ranges::find_if(m_cPictures, [&](const CodedPicture& picture) {
    const SliceHeader& held = picture.getHeader();
    return held.isIdrNalUnit() && held.dependency_id == header.dependency_id && held.idr_pic_id == header.idr_pic_id &&
           sharesParameterSets(held, header);
  });
  return found != m_cPictures.end() ? &*found : nullptr;
}

void AccessUnit::appendSecondFields(AccessUnit second) {
  std::ranges::move(second.m_cPictures, std::back_inserter(m_cPictures));
}

ResultCode AccessUnit::addSlice(CodedSlice slice) {
  SliceHeader& header = slice.header;
  // The flag also stores the picture's base representation as a reference. A stand-in for a lost picture is not
  // read from the stream, so it is not checked.
  if (header.isScalableSlice() && header.use_base_prediction_flag && !header.isReference() && !slice.isConcealed()) {
    return reportFailure(ResultCode::Failure, "a non-reference slice of layer %d uses base representations",
                         header.dependency_id);
  }
  if (isEmpty() || layerKeyOf(header) != layerKeyOf(m_cPictures.back().getHeader())) {
    m_cPictures.emplace_back().slices.push_back(std::move(slice));
    return ResultCode::Ok;
  }
  CodedPicture& picture = m_cPictures.back();
  if (header.getSps() != picture.getHeader().getSps()) {
    return reportFailure(ResultCode::InvalidValue, "the sequence parameter set changes within a picture");
  }
  if (std::ssize(picture.slices) >= kMaxSlicesPerMb * header.getPicSizeInMbs()) {
    return reportFailure(ResultCode::InvalidValue, "a picture has more slices than macroblocks");
  }
  // Only the first slice of an AVC picture has a prefix unit.
  if (header.isAvcSlice()) header.copyPrefixInfo(picture.getHeader());
  picture.slices.push_back(std::move(slice));
  return ResultCode::Ok;
}

void AccessUnit::addRefinement(CodedSlice slice) {
  if (isEmpty()) return;
  CodedPicture& picture = m_cPictures.back();
  const SliceHeader& base = picture.getHeader();
  if (!isRefinedBy(base, slice.header)) return;
  if (std::ssize(picture.refinements) >= kMaxRefinementUnitsPerMb * base.getPicSizeInMbs()) return;
  for (const PicStructure field : {PicStructure::TopField, PicStructure::BottomField}) {
    slice.header.setPoc(field, base.getPoc(field));
  }
  picture.refinements.push_back(std::move(slice));
}

void AccessUnit::addSuffix(const SliceHeader& suffix) {
  if (isEmpty() || !m_cPictures.back().getHeader().isAvcSlice()) return;
  m_cPictures.back().slices.back().header.copyPrefixInfo(suffix);
}

void AccessUnit::dropQualityOverConcealed() {
  for (auto picture = m_cPictures.begin(); picture != m_cPictures.end(); ++picture) {
    if (picture->getConcealment() == ConcealmentMode::Off) continue;
    picture->refinements.clear();
    const auto isOfOtherLayer = [&](const CodedPicture& other) { return other.getLayer() != picture->getLayer(); };
    m_cPictures.erase(picture + 1, std::find_if(picture, m_cPictures.end(), isOfOtherLayer));
  }
}

const CodedPicture* AccessUnit::findBase(const SliceHeader& header) const {
  const auto found = std::find_if(m_cPictures.rbegin(), m_cPictures.rend(), [&](const CodedPicture& picture) {
    return picture.getLayer() == header.baseLayerId && picture.getQualityLevel() <= header.baseQualityLevel &&
           layerKeyOf(picture.getHeader()) < layerKeyOf(header);
  });
  return found != m_cPictures.rend() ? &*found : nullptr;
}

}  // namespace quarvel
