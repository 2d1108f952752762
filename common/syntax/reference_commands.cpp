/*
 * Codes the commands with which a slice header reorders reference lists and marks reference
 * pictures. Writing and reading share one set of templates, so both follow the same syntax order;
 * the writer walks a const object and the reader fills a mutable one. Each kind is a flag and, if
 * that is set, commands up to an end command that the stored lists leave out.
 */
#include "common/syntax/reference_commands.h"

namespace quarvel {
namespace {

// Twice the largest MaxFrameNum: no picture number or difference of two lies beyond it.
constexpr Range kPicNumRange = {0, 1 << 17};

template <class Syntax>
ResultCode walkCommand(Syntax& s, ReorderingCommand& command) {
  TRY(s.ue(command.operation, {0, static_cast<int>(ReorderingOperation::End)}, "RPLR: remapping_of_pic_nums_idc"));
  if (command.operation == ReorderingOperation::End) return ResultCode::Ok;
  return s.ue(command.value, kPicNumRange, "RPLR: abs_diff_pic_num_minus1");
}

template <class Syntax>
ResultCode walkCommand(Syntax& s, MarkingCommand& command) {
  TRY(s.ue(command.operation, {0, static_cast<int>(MarkingOperation::MarkCurrentLongTerm)},
           "DRPM: memory_management_control_operation"));
  // End and UnmarkAll carry no parameter, AssignLongTerm carries two and the rest one.
  if (command.operation == MarkingOperation::End || command.operation == MarkingOperation::UnmarkAll) {
    return ResultCode::Ok;
  }
  TRY(s.ue(command.value, kPicNumRange, "DRPM: MMCO parameter"));
  if (command.operation != MarkingOperation::AssignLongTerm) return ResultCode::Ok;
  return s.ue(command.secondValue, kPicNumRange, "DRPM: long_term_frame_idx");
}

// The commands, then the end command, which is what a default command is.
template <class Syntax, class List>
ResultCode walkCommands(Syntax& s, List& commands, size_t maxCommands) {
  using Command = typename List::value_type;
  // One pass more than maxCommands leaves room for the end command: with a limit of 2, the third
  // pass has to meet it, or the walk fails below.
  for (size_t i = 0; i <= maxCommands; ++i) {
    // Past the stored commands the writer gets a default one, which closes the list.
    Command command = i < commands.size() ? commands[i] : Command{};
    TRY(walkCommand(s, command));
    if (command.operation == Command{}.operation) return ResultCode::Ok;
    // Compiled for reading alone, as the writer's list is const.
    if constexpr (Syntax::kReading) commands.push_back(command);
  }
  return s.require(false, "SH: number of reordering or marking commands");
}

template <class Syntax, class Reordering>
ResultCode walkReordering(Syntax& s, Reordering& reordering, int activeReferences) {
  TRY(s.flag(reordering.ref_pic_list_reordering_flag, "RPLR: ref_pic_list_reordering_flag"));
  // With the flag clear no command is sent, even if the list holds some.
  if (!reordering.ref_pic_list_reordering_flag) return ResultCode::Ok;
  return walkCommands(s, reordering.commands, activeReferences);
}

template <class Syntax, class Marking>
ResultCode walkMarking(Syntax& s, Marking& marking) {
  TRY(s.flag(marking.adaptive_ref_pic_marking_mode_flag, "DRPM: adaptive_ref_pic_marking_mode_flag"));
  if (!marking.adaptive_ref_pic_marking_mode_flag) return ResultCode::Ok;
  return walkCommands(s, marking.commands, MarkingCommands::kMaxCommands);
}

}  // namespace

ResultCode ReorderingCommands::write(HeaderSyntaxWriter& writer, int activeReferences) const {
  return walkReordering(writer, *this, activeReferences);
}

ResultCode ReorderingCommands::read(HeaderSyntaxReader& reader, int activeReferences) {
  return walkReordering(reader, *this, activeReferences);
}

ResultCode MarkingCommands::write(HeaderSyntaxWriter& writer) const { return walkMarking(writer, *this); }

ResultCode MarkingCommands::read(HeaderSyntaxReader& reader) { return walkMarking(reader, *this); }

}  // namespace quarvel
