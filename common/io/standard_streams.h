#pragma once

#include <span>
#include <string>

#include "common/base/report.h"
#include "common/io/output_file.h"

namespace quarvel {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed. Otherwise the next file that the program
// opens would take its number, and the report, or a read from standard input, would go to that file. Fails where
// /dev/null cannot be opened.
ResultCode openStandardDescriptors();

// Once the outputs are known: where one of them is the process's standard output, the whole report goes to standard
// error, what was held of it included; otherwise each part goes where it was printed.
void placeReport(HeldReport& report, std::span<OutputFile* const> outputs);

// A refused run writes no data, but it may have stopped reading its command line before the names of some outputs.
// Where any argument, taken as an output, would go to the process's standard output, everything that the run prints
// from now on goes to standard error. Call it before the report is placed.
void keepRefusalOffStandardOutput(std::span<const std::string> arguments);

}  // namespace quarvel
