#include "encoder_app/sources_read_once.h"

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
  SourceDemand demand;  // of the layer that reads the most of it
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

std::vector<Source> findSourcesReadOnce(const EncoderConfig& config) {
  std::vector<Source> sources;
  for (const LayerConfig& layer : config.getLayers()) {
    if (Source* source = findSource(sources, layer.m_cInputFile)) {
      const SourceDemand demand = getSourceDemand(config, layer);
      if (demand.getBytes() > source->demand.getBytes()) source->demand = demand;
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

ResultCode createCopy(TemporaryFile& copy, const std::string& name, int64_t bytes) {
  if (copy.createUnnamed() != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure, "%s can be read only once, and there is no file to keep its frames in",
                         name.c_str());
  }
  struct statvfs folder {};
  const int64_t room = fstatvfs(copy.getDescriptor(), &folder) == 0
                           ? static_cast<int64_t>(folder.f_bavail) * static_cast<int64_t>(folder.f_frsize)
                           : bytes;
  if (room < bytes) {
    return reportFailure(ResultCode::Failure,
                         "%s can be read only once, and its %lld bytes do not fit the temporary folder, which has %lld",
                         name.c_str(), static_cast<long long>(bytes), static_cast<long long>(room));
  }
  return ResultCode::Ok;
}

}  // namespace

// Every source is open before any is waited for: a FIFO is opened without waiting for its writer.
ResultCode SourcesReadOnce::make(EncoderConfig& config) {
  constexpr size_t kBlockBytes = 1 << 20;
  const std::vector<Source> sources = findSourcesReadOnce(config);
  m_acFeeds = std::vector<Feed>(sources.size());
  m_aiFeedOfLayer.fill(-1);
  m_acCopiedNames.clear();
  m_cBlock.resize(kBlockBytes);
  for (size_t index = 0; index < sources.size(); ++index) {
    const Source& source = sources[index];
    Feed& feed = m_acFeeds[index];
    feed.name = source.name;
    feed.demand = source.demand;
    feed.layers = source.layers;
    feed.backlog = SourceBacklog(std::max(SourceBacklog::kMemoryBytes, source.demand.frameBytes));
    if (feed.file.open(source.name, RawFile::Mode::Read) != ResultCode::Ok) {
      return reportFailure(ResultCode::Failure, "failed to open YUV input file %s", source.name.c_str());
    }
    if (source.readers >= 2) TRY(createCopy(feed.copy, source.name, source.demand.getBytes()));
  }
  const auto isCopying = [](const Feed& feed) { return feed.copy.isOpen() && !feed.isDone(); };
  while (std::ranges::any_of(m_acFeeds, isCopying)) {
    // A source that ends early is named, and the others are read on, so that each such one is named at once.
    const ResultCode taken = takeWhatComes(isCopying);
    if (taken != ResultCode::FileEnded) TRY(taken);
  }
  if (std::ranges::any_of(m_acFeeds, &Feed::ended)) return ResultCode::FileEnded;

  for (size_t index = 0; index < m_acFeeds.size(); ++index) {
    const Feed& feed = m_acFeeds[index];
    if (!feed.copy.isOpen()) {
      m_aiFeedOfLayer[feed.layers.front()] = static_cast<int>(index);
      continue;
    }
    // Its readers open it anew where this descriptor stands.
    if (lseek(feed.copy.getDescriptor(), 0, SEEK_SET) != 0) {
      return reportFailure(ResultCode::Failure, "cannot read back the copy of %s: %s", feed.name.c_str(),
                           std::strerror(errno));
    }
    for (const int layer : feed.layers) {
      m_acCopiedNames.push_back(config.getLayer(layer).m_cInputFile);
      config.getLayer(layer).m_cInputFile = feed.copy.getAccessName();
    }
  }
  return ResultCode::Ok;
}

ResultCode SourcesReadOnce::readFrame(int layer, Planes frame) {
  Feed& feed = m_acFeeds[static_cast<size_t>(m_aiFeedOfLayer[layer])];
  m_cFrameBytes.resize(static_cast<size_t>(feed.demand.frameBytes));
  const auto isOwn = [&](const Feed& other) { return &other == &feed; };
  while (feed.backlog.size() < std::ssize(m_cFrameBytes)) {
    if (feed.isDone()) return ResultCode::Failure;  // the run reads no more frames than it asked for
    TRY(takeWhatComes(isOwn));
  }
  TRY(feed.backlog.take(m_cFrameBytes));
  unpackYuvFrame(m_cFrameBytes, feed.demand.format, frame);
  return ResultCode::Ok;
}

// Waits until a source has data, and takes it from the wanted ones. The others are read only while none of those has
// data, for their writer may be the one that the wanted ones wait for.
template <class Wanted>
ResultCode SourcesReadOnce::takeWhatComes(Wanted isWanted) {
  std::vector<Feed*> open;
  std::vector<pollfd> waits;
  for (Feed& feed : m_acFeeds) {
    if (feed.isDone()) continue;
    open.push_back(&feed);
    waits.push_back({.fd = feed.file.getDescriptor(), .events = POLLIN});
  }
  while (poll(waits.data(), waits.size(), -1) < 0) {
    if (errno != EINTR) {
      return reportFailure(ResultCode::Failure, "cannot wait for the sources: %s", std::strerror(errno));
    }
  }
  bool wantedHasData = false;
  for (size_t index = 0; index < open.size(); ++index) {
    wantedHasData = wantedHasData || (waits[index].revents != 0 && isWanted(*open[index]));
  }
  for (size_t index = 0; index < open.size(); ++index) {
    if (waits[index].revents != 0 && (!wantedHasData || isWanted(*open[index]))) TRY(takeSome(*open[index]));
  }
  return ResultCode::Ok;
}

// Takes what has come, without waiting for more.
ResultCode SourcesReadOnce::takeSome(Feed& feed) {
  const auto wanted = static_cast<size_t>(std::min<int64_t>(std::ssize(m_cBlock), feed.demand.getBytes() - feed.taken));
  const ssize_t count = read(feed.file.getDescriptor(), m_cBlock.data(), wanted);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return ResultCode::Ok;
  if (count < 0) {
    return reportFailure(ResultCode::Failure, "failed to read %s: %s", feed.name.c_str(), std::strerror(errno));
  }
  if (count == 0) {
    feed.ended = true;
    return reportTooFewFrames(feed.name, feed.taken / feed.demand.frameBytes, feed.demand);
  }
  const ByteRange bytes = std::span(m_cBlock).first(static_cast<size_t>(count));
  if (!feed.copy.isOpen()) {
    TRY(feed.backlog.append(bytes, feed.name));
  } else if (feed.copy.writeAt(bytes, feed.taken) != ResultCode::Ok) {
    return reportFailure(ResultCode::Failure,
                         "%s can be read only once, and its frames do not fit a temporary file: %s", feed.name.c_str(),
                         std::strerror(errno));
  }
  feed.taken += count;
  return ResultCode::Ok;
}

}  // namespace quarvel
