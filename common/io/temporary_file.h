#pragma once

#include <sys/types.h>

#include <string>

#include "common/base/result_code.h"

namespace quarvel {

// A file that belongs to one run. It gets its name only when it is created, locked and given its permissions, and the
// name never leads through a link or to anything that was there before. The lock lasts as long as the object, so
// another run can tell a file that a live run holds from one that an ended run left: it refuses the first and removes
// the second. The file itself stays when the object goes, unless it is removed.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  ~TemporaryFile();

  // Creates `name`, beside an output called `output` in the messages. A failure says why, with `openFailure` and the
  // name where the folder does not allow it.
  ResultCode create(const std::string& name, mode_t permissions, const std::string& output, const char* openFailure);
  // A file without a name, in TMPDIR or /tmp, that is gone when the object goes or the run ends.
  ResultCode createUnnamed();

  bool isOpen() const { return m_iDescriptor >= 0; }
  int getDescriptor() const { return m_iDescriptor; }
  // Empty for a file without a name.
  const std::string& getName() const { return m_cName; }
  // A name under which this run reads and writes the file, through its own descriptor.
  std::string getAccessName() const;

  // The file takes the place of `target`, in the same folder.
  ResultCode moveTo(const std::string& target);
  // Removes the file under its name, if the name still leads to it.
  void remove();

 private:
  void close();

  int m_iDescriptor = -1;
  std::string m_cName;
};

// What a new file gets: all may read and write it, but for the bits that the process's umask takes away.
mode_t getNewFilePermissions();

}  // namespace quarvel
