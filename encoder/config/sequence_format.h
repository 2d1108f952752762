#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarvel {

inline constexpr int kQpLayers = 6;

// What the format string says about one picture.
struct FrameSpec {
  char letter = 'A';        // A, I, P or B; lower case for a picture that is no reference
  int64_t frameNumber = 0;  // in display order
  int layer = 0;            // selects the QP offset

  // The difference_of_pic_nums_minus1 of each reference to drop. Without a list the sliding window applies.
  std::optional<std::vector<int>> unmarkings;

  // By list: the signed steps from picture number to picture number of the references that go first.
  std::array<std::vector<int>, 2> reorderings;

  bool isIdr() const { return letter == 'A'; }
  bool isReference() const { return letter >= 'A' && letter <= 'Z'; }
  bool isP() const { return letter == 'P' || letter == 'p'; }
  bool isB() const { return letter == 'B' || letter == 'b'; }
};

// A run of frames or a group of nodes, with a repeat count and the place that the walk has reached in it.
class FormatNode {
 public:
  static std::optional<FormatNode> parse(std::string_view text, int depth = 0);

  // Frame numbers count from `base`, which each finished run advances. True when the last repetition is done.
  bool getNextFrame(FrameSpec& frame, int64_t& base);
  bool beginsWithIdr() const;

  // The most frames of each kind that, within a run, wait at one time for a frame that is displayed earlier.
  int getMaxPendingRefFrames() const { return getMaxPendingFrames(true); }
  int getMaxPendingNonRefFrames() const { return getMaxPendingFrames(false); }

 private:
  static constexpr int kWithoutEnd = -1;

  bool parseRun(std::string_view body);
  bool parseGroup(std::string_view body, int depth);
  int getMaxPendingFrames(bool references) const;

  std::vector<FrameSpec> m_acFrames;
  std::vector<FormatNode> m_acChildren;
  int m_iRepeats = 1;
  int m_iPasses = 0;
  size_t m_uiPosition = 0;
};

// The coding order of the single-layer mode, as a text such as "A0*n{P1b0}" describes it.
class SequenceFormat {
 public:
  // None if the text is invalid.
  static std::optional<SequenceFormat> parse(std::string_view text);

  // The next picture in coding order among the first `frameCount` frames, or none when all were handed out.
  std::optional<FrameSpec> getNextFrame(int frameCount);

 private:
  explicit SequenceFormat(FormatNode root) : m_cRoot(std::move(root)) {}

  FormatNode m_cRoot;
  int64_t m_iBase = 0;
  int m_iHandedOut = 0;
};

}  // namespace quarvel
