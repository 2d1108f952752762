#include "encoder_app/source_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/base/report.h"
#include "common/io/yuv_file.h"

namespace quarvel {
namespace {

// A source as the run reads it: one file, whatever names lead to it.
struct Source {
  std::string name;  // the first that the configuration gives
  dev_t device = 0;
  ino_t inode = 0;
  int readers = 0;
  int64_t bytes = 0;       // the run's reads reach this far
  int64_t frameBytes = 0;  // of the layer that reads the most of it
  std::vector<int> layers;
};

// A regular file, a block device or a folder can be read again; the open of a folder says that it is no video.
bool givesDataOnce(const struct stat& status) {
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode);
}

// None for a name that leads nowhere: opening it will say so.
Source* findSource(std::vector<Source>& sources, const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0 || !givesDataOnce(status)) return nullptr;
  const auto found = std::ranges::find_if(
      sources, [&](const Source& source) { return source.device == status.st_dev && source.inode == status.st_ino; });
  if (found != sources.end()) return &*found;
  return &sources.emplace_back(Source{.name = name, .device = status.st_dev, .inode = status.st_ino});
}

// A layer takes a picture at every instant that is a multiple of its step.
int64_t countFramesRead(const EncoderConfig& config, const LayerConfig& layer) {
  const int64_t step = int64_t{1} << layer.m_iFrameRateShift;
  return (config.m_iFramesToBeEncoded + step - 1) / step;
}

std::vector<Source> findSourcesReadTwice(const EncoderConfig& config) {
  std::vector<Source> sources;
  for (const LayerConfig& layer : config.getLayers()) {
    if (Source* source = findSource(sources, layer.m_cInputFile)) {
      const int64_t frameBytes = getYuvFrameBytes(layer.m_cFormat);
      const int64_t bytes = countFramesRead(config, layer) * frameBytes;
      if (bytes > source->bytes) {
        source->bytes = bytes;
        source->frameBytes = frameBytes;
      }
      source->layers.push_back(layer.m_iLayerIndex);
      ++source->readers;
    }
    if (!layer.readsSourcesForToneMaps()) continue;
    for (const LayerConfig* read : {&layer, &config.getLayer(layer.m_iBaseLayerId)}) {
      if (Source* source = findSource(sources, read->m_cInputFile)) ++source->readers;
    }
  }
  std::erase_if(sources, [](const Source& source) { return source.readers < 2; });
  return sources;
}

ResultCode writeAll(int descriptor, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return ResultCode::Failure;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return ResultCode::Ok;
}

ResultCode copySource(const Source& source, TemporaryFile& copy) {
  constexpr int64_t kBlockBytes = 1 << 20;
  RawFile file;
  if (file.open(source.name, RawFile::Mode::Read) != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, "failed to open YUV input file %s", source.name.c_str());
  }
  if (copy.createUnnamed() != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, "%s can be read only once, and there is no file to keep its frames in",
                         source.name.c_str());
  }
  ByteBuffer block(static_cast<size_t>(std::min(kBlockBytes, source.bytes)));
  for (int64_t copied = 0; copied < source.bytes;) {
    const auto part = std::span(block).first(static_cast<size_t>(std::min<int64_t>(kBlockBytes, source.bytes - copied)));
    size_t count = 0;
    TRY(file.readSome(part, count));
    if (writeAll(copy.getDescriptor(), part.first(count)) != ResultCode::Ok) {
      return reportFailure(ResultCode::Failure, "%s can be read only once, and its frames do not fit a temporary file: %s",
                           source.name.c_str(), std::strerror(errno));
    }
    copied += static_cast<int64_t>(count);
    if (count < part.size()) {
      return reportFailure(ResultCode::FileEnded, "YUV input file %s holds too few frames: %lld of the %lld that the run reads",
                           source.name.c_str(), static_cast<long long>(copied / source.frameBytes),
                           static_cast<long long>(source.bytes / source.frameBytes));
    }
  }
  // Its readers open it anew where this descriptor stands.
  if (lseek(copy.getDescriptor(), 0, SEEK_SET) != 0) {
    return reportFailure(ResultCode::Failure, "cannot read back the copy of %s: %s", source.name.c_str(),
                         std::strerror(errno));
  }
  return ResultCode::Ok;
}

}  // namespace

ResultCode SourceCopies::make(EncoderConfig& config) {
  m_acCopies.clear();
  m_acSourceNames.clear();
  for (const Source& source : findSourcesReadTwice(config)) {
    TRY(copySource(source, m_acCopies.emplace_back()));
    for (const int layer : source.layers) {
      m_acSourceNames.push_back(config.getLayer(layer).m_cInputFile);
      config.getLayer(layer).m_cInputFile = m_acCopies.back().getAccessName();
    }
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
