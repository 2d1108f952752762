/*
 * Parses a coding-order text into a tree of nodes and walks that tree to hand out one picture at a
 * time. A node holds either a run of frames or a list of child nodes, and a '*' inside its text
 * decides which. The walk keeps its place in the nodes themselves, while the sequence keeps the
 * display number at which the current run begins. Parsing rejects empty runs, gaps and duplicate
 * numbers, and the walk relies on this, because it indexes without further checks.
 */
#include "encoder/config/sequence_format.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>

namespace quarvel {
namespace {

constexpr std::string_view kFrameLetters = "AIPBSipbs";
constexpr std::string_view kNodeStarts = "AIPBSipbs*";
constexpr size_t kMaxCommands = 31;
constexpr int kMaxNesting = 32;
constexpr int kMaxNumber = 1 << 30;
constexpr size_t kNowhere = std::string_view::npos;

bool take(std::string_view& text, char wanted) {
  if (!text.starts_with(wanted)) return false;
  text.remove_prefix(1);
  return true;
}

// Reading into an unsigned makes from_chars refuse a minus sign. On failure the text is left as it
// was. The limit of 2^30 leaves room for callers to add one and negate without overflow.
std::optional<int> takeNumber(std::string_view& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value > kMaxNumber) return std::nullopt;
  text.remove_prefix(end - text.data());
  return static_cast<int>(value);
}

// 'K' is accepted before or after the layer and then dropped. An 'L' without a number yields
// kQpLayers, which the final range check refuses.
bool takeAttributes(std::string_view& text, FrameSpec& frame) {
  const bool keyMarkFirst = take(text, 'K');
  if (take(text, 'L')) {
    frame.layer = takeNumber(text).value_or(kQpLayers);
    if (!keyMarkFirst) take(text, 'K');
  }
  return frame.layer < kQpLayers;
}

// An 'M' with no 'N' after it is valid and leaves an empty list, which is not the same as having
// no list.
bool takeUnmarkings(std::string_view& text, std::vector<int>& commands) {
  while (take(text, 'N')) {
    const std::optional<int> value = takeNumber(text);
    if (!value) return false;
    commands.push_back(*value);
  }
  return commands.size() <= kMaxCommands;
}

bool takeReordering(std::string_view& text, std::vector<int>& steps) {
  while (text.starts_with('+') || text.starts_with('-')) {
    const int sign = text.front() == '+' ? 1 : -1;
    text.remove_prefix(1);
    const std::optional<int> value = takeNumber(text);
    if (!value) return false;
    // The text gives each step less one, so "+0" becomes 1 and "-2" becomes -3.
    steps.push_back(sign * (*value + 1));
  }
  return steps.size() <= kMaxCommands;
}

// Skipped frames (S, s) and commands on long-term references are not accepted.
std::optional<FrameSpec> parseFrame(std::string_view text) {
  FrameSpec frame;
  frame.letter = text.front();
  text.remove_prefix(1);
  const std::optional<int> offset = takeNumber(text);
  if (frame.letter == 'S' || frame.letter == 's' || !offset || !takeAttributes(text, frame)) return std::nullopt;
  frame.frameNumber = *offset;

  size_t list = 0;
  while (!text.empty()) {
    bool valid = false;
    // At most one 'M' is taken, while the first 'R' fills list 0 and the second list 1. A further
    // one, or any other character, leaves `valid` false.
    if (!frame.unmarkings && take(text, 'M')) {
      valid = takeUnmarkings(text, frame.unmarkings.emplace());
    } else if (list < frame.reorderings.size() && take(text, 'R')) {
      valid = takeReordering(text, frame.reorderings[list++]);
    }
    if (!valid) return std::nullopt;
  }
  return frame;
}

// The length of the "*count{...}" that starts the text, or kNowhere if a brace is unmatched.
size_t measureRepeat(std::string_view text) {
  int open = 0;
  // Without an opening brace the loop does not run. For "*2{P0b1}A0" the count returns to zero at
  // index 7, so the length is 8.
  for (size_t at = text.find('{'); at < text.size(); at++) {
    open += (text[at] == '{') - (text[at] == '}');
    if (open == 0) return at + 1;
  }
  return kNowhere;
}

}  // namespace

std::optional<FormatNode> FormatNode::parse(std::string_view text, int depth) {
  FormatNode node;
  if (take(text, '*')) {
    // A missing count becomes 0 and is refused together with an explicit 0.
    node.m_iRepeats = take(text, 'n') ? kWithoutEnd : takeNumber(text).value_or(0);
    if (node.m_iRepeats == 0 || !take(text, '{') || !text.ends_with('}')) return std::nullopt;
    text.remove_suffix(1);
  }
  const bool valid = text.find('*') == kNowhere ? node.parseRun(text) : node.parseGroup(text, depth);
  return valid ? std::optional(std::move(node)) : std::nullopt;
}

bool FormatNode::parseRun(std::string_view body) {
  for (size_t start = body.find_first_of(kFrameLetters); start != kNowhere;) {
    const size_t end = body.find_first_of(kFrameLetters, start + 1);
    // For the last frame `end` is npos, and substr cuts the oversized length to what is left.
    std::optional<FrameSpec> frame = parseFrame(body.substr(start, end - start));
    if (!frame) return false;
    m_acFrames.push_back(std::move(*frame));
    start = end;
  }
  // The numbers of a run must be a permutation of 0 to n-1: "P1b0" passes, "P2b0" and "P0b0" fail.
  // This lets a finished run advance the base by its size.
  std::vector<bool> used(m_acFrames.size());
  for (const FrameSpec& frame : m_acFrames) {
    if (frame.frameNumber >= std::ssize(used) || used[frame.frameNumber]) return false;
    used[frame.frameNumber] = true;
  }
  return !m_acFrames.empty();
}

bool FormatNode::parseGroup(std::string_view body, int depth) {
  // Bounds the recursion between parse and parseGroup, so that deeply nested text cannot exhaust
  // the stack.
  if (depth == kMaxNesting) return false;
  for (size_t start = body.find_first_of(kNodeStarts); start != kNowhere; start = body.find_first_of(kNodeStarts)) {
    body.remove_prefix(start);
    // A repeat extends to its matching brace, a plain run to the next '*' or the end of the text.
    const size_t length = body.front() == '*' ? measureRepeat(body) : std::min(body.find('*'), body.size());
    if (length == kNowhere) return false;
    std::optional<FormatNode> child = parse(body.substr(0, length), depth + 1);
    if (!child) return false;
    m_acChildren.push_back(std::move(*child));
    body.remove_prefix(length);
  }
  return true;
}

// With "A0*n{P1b0}" the walk yields A 0, P 2, b 1, P 4, b 3: the base is 1 after the first run and
// 3 after the second.
bool FormatNode::getNextFrame(FrameSpec& frame, int64_t& base) {
  if (m_acChildren.empty()) {
    frame = m_acFrames[m_uiPosition];
    frame.frameNumber += base;
    if (++m_uiPosition < m_acFrames.size()) return false;
    base += std::ssize(m_acFrames);
  } else if (!m_acChildren[m_uiPosition].getNextFrame(frame, base) || ++m_uiPosition < m_acChildren.size()) {
    return false;
  }
  // Position and passes return to zero so that a repeating parent can walk this node again.
  m_uiPosition = 0;
  if (m_iRepeats == kWithoutEnd || ++m_iPasses < m_iRepeats) return false;
  m_iPasses = 0;
  return true;
}

bool FormatNode::beginsWithIdr() const {
  return m_acChildren.empty() ? m_acFrames.front().isIdr() : m_acChildren.front().beginsWithIdr();
}

int FormatNode::getMaxPendingFrames(bool references) const {
  int most = 0;
  // Each run is complete in itself, so no frame waits across a run boundary and the largest value
  // of any child is enough.
  for (const FormatNode& child : m_acChildren) most = std::max(most, child.getMaxPendingFrames(references));

  // A coded frame waits until all frames that are displayed before it have been coded.
  std::set<int64_t> pending;
  std::vector<bool> coded(m_acFrames.size());
  int64_t firstUncoded = 0;
  for (const FrameSpec& frame : m_acFrames) {
    coded[frame.frameNumber] = true;
    if (frame.isReference() == references) pending.insert(frame.frameNumber);
    while (firstUncoded < std::ssize(coded) && coded[firstUncoded]) pending.erase(firstUncoded++);
    // Counted after the release, so a frame whose turn has come does not count. In "P1b0" the P
    // waits for b, which gives 1 for references and 0 for the others.
    most = std::max(most, static_cast<int>(pending.size()));
  }
  return most;
}

std::optional<SequenceFormat> SequenceFormat::parse(std::string_view text) {
  // A '*' after the first character means several nodes or nested ones, so the text is wrapped in
  // an endless group. Otherwise "*2{A0}*3{P0}" would be taken for a single repeat.
  const bool isGroup = text.find('*', 1) != kNowhere;
  std::optional<FormatNode> root = FormatNode::parse(isGroup ? "*n{" + std::string(text) + "}" : std::string(text));
  if (!root || !root->beginsWithIdr()) return std::nullopt;
  return SequenceFormat(std::move(*root));
}

std::optional<FrameSpec> SequenceFormat::getNextFrame(int frameCount) {
  if (m_iHandedOut >= frameCount) return std::nullopt;
  FrameSpec frame;
  // The last run may reach beyond the video, and its surplus frames are passed over: with 4
  // frames, "A0*n{P1b0}" gives 0, 2, 1, skips 4 and gives 3. The loop ends because the runs
  // together cover every number once.
  do {
    m_cRoot.getNextFrame(frame, m_iBase);
  } while (frame.frameNumber >= frameCount);
  m_iHandedOut++;
  return frame;
}

}  // namespace quarvel
