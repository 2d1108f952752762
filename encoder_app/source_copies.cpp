#include "encoder_app/source_copies.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
  int64_t bytes = 0;       // the coding reaches this far, and so does a tone map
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

std::vector<Source> findSourcesReadOnce(const EncoderConfig& config) {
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
  return sources;
}

// A FIFO named by its path, which a later open would take anew.
bool isOpenedByPath(const Source& source) {
  struct stat status {};
  return stat(source.name.c_str(), &status) == 0 && S_ISFIFO(status.st_mode) &&
         !findProcessDescriptor(source.name).has_value();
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

// One source on its way into its copy.
struct Transfer {
  const Source& source;
  TemporaryFile& copy;
  RawFile file{};
  int64_t copied = 0;

  bool isDone() const { return copied == source.bytes; }
};

// A FIFO is opened without waiting for its writer.
ResultCode start(Transfer& transfer) {
  const std::string& name = transfer.source.name;
  if (transfer.file.open(name, RawFile::Mode::Read) != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, "failed to open YUV input file %s", name.c_str());
  }
  if (transfer.copy.createUnnamed() != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, "%s can be read only once, and there is no file to keep its frames in",
                         name.c_str());
  }
  struct statvfs folder {};
  const int64_t room = fstatvfs(transfer.copy.getDescriptor(), &folder) == 0
                           ? static_cast<int64_t>(folder.f_bavail) * static_cast<int64_t>(folder.f_frsize)
                           : transfer.source.bytes;
  if (room < transfer.source.bytes) {
    return reportFailure(ResultCode::Failure,
                         "%s can be read only once, and its %lld bytes do not fit the temporary folder, which has %lld",
                         name.c_str(), static_cast<long long>(transfer.source.bytes), static_cast<long long>(room));
  }
  return ResultCode::Ok;
}

// Takes what has come, without waiting for more.
ResultCode takeSome(Transfer& transfer, ByteBuffer& block) {
  const Source& source = transfer.source;
  const auto wanted = static_cast<size_t>(std::min<int64_t>(std::ssize(block), source.bytes - transfer.copied));
  const ssize_t count = read(transfer.file.getDescriptor(), block.data(), wanted);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return ResultCode::Ok;
  if (count < 0) {
    return reportFailure(ResultCode::Failure, "failed to read %s: %s", source.name.c_str(), std::strerror(errno));
  }
  if (count == 0) {
    return reportFailure(ResultCode::FileEnded,
                         "YUV input file %s holds too few frames: %lld of the %lld that the run reads",
                         source.name.c_str(), static_cast<long long>(transfer.copied / source.frameBytes),
                         static_cast<long long>(source.bytes / source.frameBytes));
  }
  if (writeAll(transfer.copy.getDescriptor(), std::span(block).first(static_cast<size_t>(count))) != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure,
                         "%s can be read only once, and its frames do not fit a temporary file: %s",
                         source.name.c_str(), std::strerror(errno));
  }
  transfer.copied += count;
  return ResultCode::Ok;
}

// The sources are read side by side as their data comes, for one writer may feed several of them in turn.
ResultCode copySources(std::vector<Transfer>& transfers) {
  constexpr size_t kBlockBytes = 1 << 20;
  ByteBuffer block(kBlockBytes);
  for (;;) {
    std::vector<Transfer*> open;
    std::vector<pollfd> waits;
    for (Transfer& transfer : transfers) {
      if (transfer.isDone()) continue;
      open.push_back(&transfer);
      waits.push_back({.fd = transfer.file.getDescriptor(), .events = POLLIN});
    }
    if (open.empty()) break;
    if (poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return reportFailure(ResultCode::Failure, "cannot wait for the sources: %s", std::strerror(errno));
    }
    for (size_t index = 0; index < open.size(); ++index) {
      if (waits[index].revents != 0) TRY(takeSome(*open[index], block));
    }
  }
  // Their readers open them anew where these descriptors stand.
  for (Transfer& transfer : transfers) {
    if (lseek(transfer.copy.getDescriptor(), 0, SEEK_SET) != 0) {
      return reportFailure(ResultCode::Failure, "cannot read back the copy of %s: %s", transfer.source.name.c_str(),
                           std::strerror(errno));
    }
  }
  return ResultCode::Ok;
}

}  // namespace

ResultCode SourceCopies::make(EncoderConfig& config) {
  std::vector<Source> sources = findSourcesReadOnce(config);
  std::erase_if(sources, [](const Source& source) { return source.readers < 2 && !isOpenedByPath(source); });
  const auto held =
      std::stable_partition(sources.begin(), sources.end(), [](const Source& source) { return source.readers >= 2; });
  const auto copyCount = static_cast<size_t>(held - sources.begin());
  m_acCopies = std::vector<TemporaryFile>(copyCount);
  m_acHeld = std::vector<RawFile>(copyCount == 0 ? 0 : sources.size() - copyCount);
  m_acSourceNames.clear();
  // Every source is open before any is waited for.
  std::vector<Transfer> transfers;
  for (size_t index = 0; index < copyCount; ++index) {
    TRY(start(transfers.emplace_back(Transfer{sources[index], m_acCopies[index]})));
  }
  for (size_t index = 0; index < m_acHeld.size(); ++index) {
    const std::string& name = sources[copyCount + index].name;
    if (m_acHeld[index].open(name, RawFile::Mode::Read) != ResultCode::Ok) {
      return reportFailure(ResultCode::Failure, "failed to open YUV input file %s", name.c_str());
    }
  }
  TRY(copySources(transfers));
  for (size_t index = 0; index < copyCount + m_acHeld.size(); ++index) {
    const std::string place = index < copyCount ? m_acCopies[index].getAccessName()
                                                : getDescriptorName(m_acHeld[index - copyCount].getDescriptor());
    for (const int layer : sources[index].layers) {
      m_acSourceNames.push_back(config.getLayer(layer).m_cInputFile);
      config.getLayer(layer).m_cInputFile = place;
    }
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
