#include "common/base/report.h"

#include <cstdarg>
#include <utility>

namespace quarvel {

ResultCode reportFailure(ResultCode code, const char* format, ...) {
  std::fflush(stdout);  // keeps the order when both streams go to one place
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  return code;
}

// The GNU C library lets a program set stdout and stderr. The held streams are unbuffered, so that every part is kept
// in the order printed.
HeldReport::HeldReport() {
  const cookie_io_functions_t functions{.write = keep};
  std::FILE* output = fopencookie(&m_acStreams[0], "w", functions);
  std::FILE* error = fopencookie(&m_acStreams[1], "w", functions);
  if (output == nullptr || error == nullptr) {
    if (output) std::fclose(output);
    if (error) std::fclose(error);
    return;
  }
  std::setvbuf(output, nullptr, _IONBF, 0);
  std::setvbuf(error, nullptr, _IONBF, 0);
  m_pcOutput = std::exchange(stdout, output);
  m_pcError = std::exchange(stderr, error);
}

ssize_t HeldReport::keep(void* stream, const char* text, size_t size) {
  const Stream& held = *static_cast<const Stream*>(stream);
  std::vector<Part>& parts = *held.parts;
  if (parts.empty() || parts.back().isError != held.isError) parts.push_back({.isError = held.isError});
  parts.back().text.append(text, size);
  return static_cast<ssize_t>(size);
}

void HeldReport::release() {
  if (m_pcOutput == nullptr) return;
  std::fclose(std::exchange(stdout, std::exchange(m_pcOutput, nullptr)));
  std::fclose(std::exchange(stderr, std::exchange(m_pcError, nullptr)));
  for (const Part& part : m_acParts) {
    if (part.isError) std::fflush(stdout);
    std::fwrite(part.text.data(), 1, part.text.size(), part.isError ? stderr : stdout);
  }
  m_acParts.clear();
}

}  // namespace quarvel
