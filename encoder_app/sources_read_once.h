#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/io/raw_file.h"
#include "common/io/temporary_file.h"
#include "common/picture/picture.h"
#include "encoder/config/encoder_config.h"
#include "encoder_app/source_backlog.h"
#include "encoder_app/source_lengths.h"

namespace quarvel {

// The sources that give their data only once: a pipe, a FIFO, a socket or a character device, also through a name such
// as /dev/stdin. Each is read no further than the frames that the run codes, so that an endless source ends and a tone
// map covers those frames. Regular files are read where they are, and a tone map reads them to their end.
//
// All of them are read side by side as their data comes, for one writer may feed several of them in any order: what a
// source gives before its layer needs it is kept (see SourceBacklog). A source that the run reads more than once, for
// the tone maps or for two layers, is read before coding into a file without a name, and all its readers take their
// frames from there; the others are read by their layers as the coding goes.
class SourcesReadOnce {
 public:
  // In a checked configuration, opens every such source and puts a copy of its frames in the place of each that is
  // read more than once. Refuses the sources that end before them, once all the copies are made or have ended, and a
  // copy that the temporary folder cannot hold; each refusal names its source.
  ResultCode make(EncoderConfig& config);

  // The names that the copies replaced.
  const std::vector<std::string>& getCopiedNames() const { return m_acCopiedNames; }

  // Whether the layer reads its frames here, not from its file.
  bool feeds(int layer) const { return m_aiFeedOfLayer[layer] >= 0; }
  // The layer's next frame; while it has not come, takes what the other sources give.
  ResultCode readFrame(int layer, Planes frame);

 private:
  // One source on its way: into its copy, or to its layer.
  struct Feed {
    std::string name;
    RawFile file;
    SourceDemand demand;  // of the layer that reads the most of it
    int64_t taken = 0;
    TemporaryFile copy;  // open for a source that is copied
    SourceBacklog backlog;
    std::vector<int> layers;
    bool ended = false;  // before all that the run reads

    bool isDone() const { return ended || taken == demand.getBytes(); }
  };

  template <class Wanted>
  ResultCode takeWhatComes(Wanted isWanted);
  ResultCode takeSome(Feed& feed);

  std::vector<Feed> m_acFeeds;
  std::array<int, kMaxLayers> m_aiFeedOfLayer{-1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<std::string> m_acCopiedNames;
  ByteBuffer m_cBlock;
  ByteBuffer m_cFrameBytes;
};

}  // namespace quarvel
