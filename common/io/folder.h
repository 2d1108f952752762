#pragma once

#include <sys/stat.h>

#include <string>

#include "common/base/result_code.h"

namespace quarvel {

// One descriptor, closed when the object goes.
// Whether two statuses are of one file.
bool isSameFile(const struct stat& first, const struct stat& second);

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int descriptor) : m_iDescriptor(descriptor) {}
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor() { reset(); }

  bool isOpen() const { return m_iDescriptor >= 0; }
  int get() const { return m_iDescriptor; }
  // A second descriptor of the same open file; closed where this one is.
  Descriptor duplicate() const;
  void reset(int descriptor = -1);

 private:
  int m_iDescriptor = -1;
};

// A folder held open (O_PATH): what a run makes in it stays in it, whatever is moved onto the folder's name, or onto
// the names of the folders above it, meanwhile. Names given to it are of its entries, never paths.
class Folder {
 public:
  Folder() = default;
  explicit Folder(Descriptor descriptor) : m_cDescriptor(std::move(descriptor)) {}

  bool isOpen() const { return m_cDescriptor.isOpen(); }
  int getDescriptor() const { return m_cDescriptor.get(); }
  Folder duplicate() const { return Folder(m_cDescriptor.duplicate()); }

  // What stands under `entry`, a link itself rather than what it leads to; false where nothing does.
  bool lookAt(const std::string& entry, struct stat& status) const;
  bool getStatus(struct stat& status) const;
  // Another user's entry here, which the kernel's fs.protected_* rules keep a process from following or writing: the
  // folder is one that all may write and whose sticky bit is set, and the entry belongs neither to the process's user
  // nor to the folder's owner.
  bool isStrange(const struct stat& entry) const;
  // Whether the process may remove `entry`'s file from here, as a rename over it does: in a sticky folder only the
  // file's owner, the folder's owner or a privileged process may.
  bool mayReplace(const struct stat& entry) const;

  // `flags` are renameat2's: RENAME_NOREPLACE, RENAME_EXCHANGE, or none for a plain rename. errno says why it failed.
  ResultCode rename(const std::string& from, const std::string& to, unsigned flags = 0) const;
  void remove(const std::string& entry) const;

 private:
  Descriptor m_cDescriptor;
};

// Whether a rename failed for want of the flag that it gave: the file system (or the kernel) offers no such rename.
bool lacksRenameFlag(int error);

}  // namespace quarvel
