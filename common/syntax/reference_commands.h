#pragma once

#include <vector>

#include "common/syntax/header_syntax.h"

namespace quarvel {

// remapping_of_pic_nums_idc.
enum class ReorderingOperation { Subtract = 0, Add = 1, LongTerm = 2, End = 3 };

struct ReorderingCommand {
  ReorderingOperation operation = ReorderingOperation::End;
  int value = 0;  // abs_diff_pic_num_minus1 or long_term_pic_num

  bool operator==(const ReorderingCommand&) const = default;
};

// The reordering of one reference list.
struct ReorderingCommands {
  bool ref_pic_list_reordering_flag = false;
  std::vector<ReorderingCommand> commands;  // without the end command

  void add(ReorderingOperation operation, int value) {
    ref_pic_list_reordering_flag = true;
    commands.push_back({operation, value});
  }

  ResultCode write(HeaderSyntaxWriter& writer, int activeReferences) const;
  ResultCode read(HeaderSyntaxReader& reader, int activeReferences);
  bool operator==(const ReorderingCommands&) const = default;
};

// memory_management_control_operation.
enum class MarkingOperation {
  End = 0,
  UnmarkShortTerm = 1,
  UnmarkLongTerm = 2,
  AssignLongTerm = 3,
  SetMaxLongTermIndex = 4,
  UnmarkAll = 5,
  MarkCurrentLongTerm = 6,
};

// The parameters are those of H.264 clause 7.4.3.3, in the order of the syntax.
struct MarkingCommand {
  MarkingOperation operation = MarkingOperation::End;
  int value = 0;
  int secondValue = 0;

  bool operator==(const MarkingCommand&) const = default;
};

// The reference marking of a picture, or of its base representation.
struct MarkingCommands {
  static constexpr int kMaxCommands = 132;  // both fields of every reference frame, and a few to spare

  bool adaptive_ref_pic_marking_mode_flag = false;
  std::vector<MarkingCommand> commands;  // without the end command

  void add(MarkingOperation operation, int value = 0, int secondValue = 0) {
    adaptive_ref_pic_marking_mode_flag = true;
    commands.push_back({operation, value, secondValue});
  }

  ResultCode write(HeaderSyntaxWriter& writer) const;
  ResultCode read(HeaderSyntaxReader& reader);
  bool operator==(const MarkingCommands&) const = default;
};

}  // namespace quarvel
