/*
 * Builds the lookup tables of the context variables at compile time and sets up all contexts for a
 * slice. The 64-state tables are expanded to 128 entries, indexed by the packed value 2 * state +
 * more probable symbol, so that ContextVariable can look up a range or its next state without
 * unpacking. The table constructor then derives each variable from its (m, n) pair and the slice
 * QP.
 */
#include "common/entropy/context_variables.h"

#include "common/entropy/context_init_tables.h"

namespace quarvel {
namespace {

// rangeTabLPS (Table 9-44).
constexpr std::array<uint8_t, 4> kRangeTabLps[64] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// transIdxLPS (Table 9-45). After the more probable symbol the state rises by one, up to the last.
constexpr uint8_t kTransIdxLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                      13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                      24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                      33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
// State 63 is left out of the adaptation: the initial states end at 62, the rise stops here, and
// in the table above 63 is entered only from itself.
constexpr int kLastAdaptiveState = 62;

}  // namespace

constinit const std::array<std::array<uint8_t, 4>, ContextVariable::kStates> ContextVariable::kLpsRanges = [] {
  std::array<std::array<uint8_t, 4>, kStates> ranges{};
  // Each row appears twice, because the range does not depend on which symbol is the more
  // probable.
  for (int state = 0; state < kStates; ++state) ranges[state] = kRangeTabLps[state >> 1];
  return ranges;
}();

constinit const std::array<std::array<uint8_t, 2>, ContextVariable::kStates> ContextVariable::kTransitions = [] {
  std::array<std::array<uint8_t, 2>, kStates> next{};
  for (int state = 0; state < kStates; ++state) {
    const int index = state >> 1;
    const int mps = state & 1;
    // Column 0 follows the more probable symbol, column 1 the less probable one. Packed state 21
    // is index 10 with symbol 1: it moves to 2 * 11 + 1 = 23, or to 2 * 8 + 1 = 17.
    next[state][0] = static_cast<uint8_t>(2 * std::min(index + 1, kLastAdaptiveState) + mps);
    // At index 0 both symbols are about equally likely, so a miss swaps them: packed state 0 goes
    // to 1, and 1 to 0.
    next[state][1] = static_cast<uint8_t>(2 * kTransIdxLps[index] + (index == 0 ? 1 - mps : mps));
  }
  return next;
}();

ContextVariableTable::ContextVariableTable(bool intraSlice, int cabacInitIdc, int sliceQp) {
  // The index is used unchecked, so for a slice that is not intra it must lie in 0 to 2.
  const ContextInitSet& inits = intraSlice ? kIntraContextInits : kInterContextInits[cabacInitIdc];
  for (int i = 0; i < ctx::kCount; ++i) m_acVariables[i] = ContextVariable(inits[i], sliceQp);
}

}  // namespace quarvel
