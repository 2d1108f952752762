#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "common/io/folder.h"

namespace quarvel {

// Where an output's name leads, found once. Every later step works on what the walk opened, never on the name again,
// so that whatever another user moves onto a part of the name meanwhile is neither followed nor written.
struct OutputPath {
  Folder folder;      // where the file stands or goes; closed where the name leads through /proc, which has no room
  Folder nameFolder;  // the folder of the name's last part, before a link there is followed
  std::string entry;  // the file's name in `folder`
  std::string shown;  // the file as messages name it: the name, with a link at its end replaced by where it leads
  Descriptor file;    // what stands there (O_PATH); closed where nothing does yet
  struct stat status {};
  std::optional<int> processDescriptor;  // where the name leads to one of this process's descriptors
  std::string problem;                   // why the name cannot be followed, as the message says it; empty where it can
};

// Where a name leads, as a walk found it: the file that stands there, and the entry of the folder where it stands or
// would go. Nowhere, where the walk could not follow the name.
struct FilePlace {
  std::string name;  // as the messages give it
  std::optional<struct stat> file;
  std::optional<struct stat> folder;  // none where the name leads to what a process holds open
  std::string entry;

  // The same file, or the same entry of the same folder.
  bool isSame(const FilePlace& other) const;
  // Whether writing here would destroy the data of `read`: a regular file, or the entry where it would be made.
  bool destroys(const FilePlace& read) const { return isSame(read) && (!file || S_ISREG(file->st_mode)); }
  // Whether data written here by two outputs would mix: anywhere but /dev/null, which takes any number.
  bool mixesWith(const FilePlace& other) const { return isSame(other) && !isNullDevice(); }
  bool isNullDevice() const;
};

// What the walk of `path` reached, under the name that the messages give.
FilePlace getPlace(const OutputPath& path, std::string name);
// The entry that `name` ends in, in `folder`, with what stands there, a link itself rather than what it leads to;
// `shown` is how the messages name it.
FilePlace getPlaceIn(const Folder& folder, const std::string& name, std::string shown);
// What `descriptor` holds open.
FilePlace getPlaceOf(int descriptor, std::string name);

// Walks `name` a part at a time, each opened in the folder before it with O_NOFOLLOW. A link is judged where it is met:
// in a folder that all may write and whose sticky bit is set, only the links of the process's user or of the folder's
// owner are followed, as the kernel does where fs.protected_symlinks is set, whatever the system's setting. Links count
// as the kernel counts them: each once, at most 40 for the whole name. The links of /proc, which lead to what a
// process holds open, are the kernel's own and are followed as it follows them.
OutputPath resolveOutput(const std::string& name);
// Where a file that is read is found, by the same walk: it follows every link, as the kernel does for a reader where
// fs.protected_symlinks is not set, so that the place is the one that opening the name for reading reaches.
FilePlace findReadPlace(const std::string& name);

// A user as the messages name one.
std::string describeUser(uid_t user);

}  // namespace quarvel
