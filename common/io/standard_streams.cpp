/*
 * Keeps descriptors 0, 1 and 2 occupied, and turns printed text to standard error where standard
 * output is to carry data.
 */
#include "common/io/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quarvel {

ResultCode openStandardDescriptors() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // Only a closed number gives EBADF: with 0 and 2 open and 1 closed, 1 alone gets /dev/null.
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened < 0) return ResultCode::Failure;
    if (opened != descriptor) {
      const bool moved = dup2(opened, descriptor) == descriptor;
      close(opened);
      if (!moved) return ResultCode::Failure;
    }
  }
  return ResultCode::Ok;
}

void placeReport(HeldReport& report, std::span<OutputFile* const> outputs) {
  // This comes before the release, so that the held text goes where the outputs leave room for it.
  giveStandardOutputToData(outputs);
  report.release();
}

void keepRefusalOffStandardOutput(std::span<const std::string> arguments) {
  const auto namesStandardOutput = [](const std::string& argument) {
    return OutputFile(argument, "").isStandardOutput();
  };
  // One match is enough: descriptor 1 becomes a copy of 2, and a failing dup2 goes unreported.
  if (std::ranges::any_of(arguments, namesStandardOutput)) static_cast<void>(dup2(STDERR_FILENO, STDOUT_FILENO));
}

}  // namespace quarvel
