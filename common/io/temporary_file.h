#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/base/result_code.h"
#include "common/io/folder.h"
#include "common/io/output_path.h"

namespace quarvel {

// A file that belongs to one run. It gets its name only when it is created, locked and given its permissions, and the
// name never leads through a link or to anything that was there before. The lock lasts as long as the object, so
// another run can tell a file that a live run holds from one that an ended run left: it refuses the first and removes
// the second. The file itself stays when the object goes, unless it is removed.
//
// Its name is one that no other program gives (see getTemporaryName), and what stands under it is taken for the
// leftover of an ended run only where it is a regular file with no other name, owned by the process's user, not
// locked, and none of the run's inputs. Anything else there is left alone, and the run is refused.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  ~TemporaryFile();

  // Creates the entry of `name`'s last part in `folder`, beside an output called `output` in the messages; `name`
  // only says where that is. `inputs`, found where the run's check found them, are never removed from under it. A
  // failure says why, with `openFailure` and the name where the folder does not allow it.
  ResultCode create(const Folder& folder, const std::string& name, mode_t permissions, const std::string& output,
                    const char* openFailure, std::span<const FilePlace> inputs = {});
  // A file without a name, in TMPDIR or /tmp, that is gone when the object goes or the run ends. It is locked as well,
  // so that no other run writes it through this process's descriptor in /proc.
  ResultCode createUnnamed();

  bool isOpen() const { return m_iDescriptor >= 0; }
  int getDescriptor() const { return m_iDescriptor; }
  // Writes all of `bytes` at `offset`; errno says why it could not.
  ResultCode writeAt(std::span<const uint8_t> bytes, int64_t offset) const;
  // Empty for a file without a name.
  const std::string& getName() const { return m_cName; }
  // A name under which this run reads and writes the file, through its own descriptor.
  std::string getAccessName() const;
  // Whether the name still leads to this file: nothing has removed or replaced it.
  bool isInPlace() const;

  // The file takes the place of `target`, in the same folder, if its own name still leads to it, and only where
  // nothing stands there or, with `replaced`, the file that it describes (the same file, with the same owner): what
  // stands there else stays, and errno is EEXIST. A file system without the renames that keep to this (see
  // lacksRenameFlag) gets a look at `target` and a plain rename, which replaces what is put there in the moment
  // between.
  ResultCode moveTo(const std::string& target, const struct stat* replaced);
  // Removes the file under its name, if the name still leads to it.
  void remove();

 private:
  void close();
  ResultCode exchange(const std::string& own, const std::string& entry, const struct stat& replaced) const;
  ResultCode renameAfterLook(const std::string& own, const std::string& entry, const struct stat* replaced) const;

  int m_iDescriptor = -1;
  Folder m_cFolder;  // where the file was made: a folder renamed meanwhile keeps it
  std::string m_cName;
};

// Where a run writes a file called `name` for a while, in the same folder: `name` hidden, followed by the program's
// mark and `kind`. A name too long for that keeps its start and a hash of the whole, so that the result is no longer
// than a file name may be.
std::string getTemporaryName(const std::string& name, std::string_view kind);

// Whether a live run holds `name`, a regular file, as its temporary file (or another process holds its lock). A file
// that this process holds through the descriptor that the name leads to is its own, and no other run's.
bool isHeldByLiveRun(const std::string& name);

// What a new file gets: all may read and write it, but for the bits that the process's umask takes away.
mode_t getNewFilePermissions();

}  // namespace quarvel
