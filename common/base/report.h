#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/base/result_code.h"

namespace quarvel {

// Prints one line on standard error that says what failed, and returns `code`.
[[gnu::format(printf, 2, 3)]] ResultCode reportFailure(ResultCode code, const char* format, ...);

// Keeps what the program prints on either stream, in the order printed, until it knows where its report may go: a
// report printed before the program has looked at its outputs could land inside one of them. While it holds, the
// process's descriptors are untouched, so that the outputs can be told from them.
class HeldReport {
 public:
  HeldReport();
  HeldReport(const HeldReport&) = delete;
  HeldReport& operator=(const HeldReport&) = delete;
  ~HeldReport() { release(); }

  // Prints what was held, each part on the stream that it was printed on, wherever that stream leads by now.
  void release();

 private:
  struct Part {
    bool isError = false;
    std::string text;
  };
  struct Stream {
    std::vector<Part>* parts;
    bool isError;
  };

  static ssize_t keep(void* stream, const char* text, size_t size);

  std::vector<Part> m_acParts;
  Stream m_acStreams[2] = {{&m_acParts, false}, {&m_acParts, true}};
  std::FILE* m_pcOutput = nullptr;  // the process's own streams, while the held ones take their places
  std::FILE* m_pcError = nullptr;
};

}  // namespace quarvel
