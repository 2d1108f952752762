#include "common/io/output_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>

#include "common/io/raw_file.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

constexpr long kProcFileSystem = 0x9fa0;

struct Part {
  std::string name;
  bool isShown;   // a part of the name as given, rather than of where a link leads
  bool endsName;  // the last part of the name as given
};

std::deque<Part> split(const std::string& path, bool isShown) {
  std::deque<Part> parts;
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back({.name = path.substr(start, end - start), .isShown = isShown, .endsName = false});
    start = end + 1;
  }
  return parts;
}

Folder openRoot(const std::string& path) {
  return Folder(Descriptor(open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
}

bool isInProc(const Folder& folder) {
  struct statfs system {};
  return fstatfs(folder.getDescriptor(), &system) == 0 && system.f_type == kProcFileSystem;
}

std::string readLink(int descriptor, const char* entry) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlinkat(descriptor, entry, target.data(), target.size());
  target.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return target;
}

// The folder /proc/PID/fd of this process, where each entry is one of its descriptors.
bool holdsOwnDescriptors(const Folder& folder) {
  return readLink(AT_FDCWD, getDescriptorName(folder.getDescriptor()).c_str()) ==
         "/proc/" + std::to_string(getpid()) + "/fd";
}

// The links of /proc that lead to what a process holds open (its descriptors, its folders, its program) name no path
// that a walk could follow: only the kernel can. The others there, such as /proc/self, are links like any.
bool isProcessLink(const Folder& folder, const std::string& entry) {
  struct open_how how {
    .flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_NO_MAGICLINKS
  };
  const Descriptor opened(
      static_cast<int>(syscall(SYS_openat2, folder.getDescriptor(), entry.c_str(), &how, sizeof how)));
  // What cannot be opened so, also where openat2 is missing or not allowed, is left to the kernel to follow.
  return !opened.isOpen();
}

std::optional<int> parseDescriptor(const std::string& entry) {
  int descriptor = -1;
  const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), descriptor);
  if (error != std::errc() || end != entry.data() + entry.size()) return std::nullopt;
  return descriptor;
}

// One walk along a name: the folder reached so far, and the parts still to go.
class NameWalk {
 public:
  NameWalk(const std::string& name, bool judgesLinks)
      : m_cName(name),
        m_bJudgesLinks(judgesLinks),
        m_cFolder(openRoot(name)),
        m_acParts(split(name, true)),
        m_cShown(name.starts_with('/') ? "/" : "") {
    // A name that ends in a slash names a folder, as it does for the kernel.
    if (name.ends_with('/') && !m_acParts.empty())
      m_acParts.push_back({.name = ".", .isShown = false, .endsName = false});
    if (!m_acParts.empty()) m_acParts.back().endsName = true;
  }

  OutputPath finish() {
    if (!m_cFolder.isOpen()) {
      fail(std::strerror(errno));
    } else if (m_acParts.empty()) {
      // The root, or the current folder itself.
      m_cPath.file = Descriptor(fcntl(m_cFolder.getDescriptor(), F_DUPFD_CLOEXEC, 0));
      m_cFolder.getStatus(m_cPath.status);
    }
    while (m_cFolder.isOpen() && !m_acParts.empty() && step()) {
    }
    m_cPath.shown = m_cShown.string();
    return std::move(m_cPath);
  }

 private:
  // False once the walk has ended, at the file or at a problem.
  bool step() {
    const Part part = m_acParts.front();
    m_acParts.pop_front();
    const bool isLast = m_acParts.empty();
    if (part.isShown) m_cShown /= part.name;
    if (part.endsName) m_cPath.nameFolder = m_cFolder.duplicate();
    const bool inProc = isInProc(m_cFolder);
    if (inProc && isLast && holdsOwnDescriptors(m_cFolder)) m_cPath.processDescriptor = parseDescriptor(part.name);
    struct stat status {};
    Descriptor opened = open(part.name, O_NOFOLLOW, status);
    if (opened.isOpen() && S_ISLNK(status.st_mode) && inProc && isProcessLink(m_cFolder, part.name)) {
      if (!countLink()) return false;
      opened = open(part.name, 0, status);
    }
    if (!opened.isOpen()) {
      // A name too long for its folder is refused by the check, which says so.
      if ((errno == ENOENT || errno == ENAMETOOLONG) && isLast) return end(part, inProc, Descriptor(), status);
      fail(m_cShown.string() + ": " + std::strerror(errno));
      return false;
    }
    if (S_ISLNK(status.st_mode)) return follow(opened, status, isLast);
    if (isLast) return end(part, inProc, std::move(opened), status);
    if (!S_ISDIR(status.st_mode)) {
      fail(m_cShown.string() + ": " + std::strerror(ENOTDIR));
      return false;
    }
    m_cFolder = Folder(std::move(opened));
    return true;
  }

  // The part in the folder reached, with the status of what it is; closed, with errno set, where it cannot be opened.
  Descriptor open(const std::string& entry, int follow, struct stat& status) const {
    Descriptor opened(openat(m_cFolder.getDescriptor(), entry.c_str(), O_PATH | O_CLOEXEC | follow));
    if (opened.isOpen() && fstat(opened.get(), &status) != 0) opened.reset();
    return opened;
  }

  // As the kernel counts them: each link once, of the name and of where links lead, those of /proc included.
  bool countLink() {
    if (++m_iLinks <= kMostLinks) return true;
    refuseLinks();
    return false;
  }

  void refuseLinks() {
    m_cPath.problem = "cannot follow the links of " + m_cName + ": there are too many, or they form a loop";
  }

  // The parts of where a link leads take its place. A link at the end is named by where it leads, one on the way
  // keeps its own name.
  bool follow(const Descriptor& link, const struct stat& status, bool isLast) {
    if (m_bJudgesLinks && m_cFolder.isStrange(status)) {
      m_cPath.problem = "cannot follow " + m_cShown.string() + ": the link belongs to " + describeUser(status.st_uid) +
                        ", in a folder that all may write and whose sticky bit is set, where only this run's user's "
                        "or the folder owner's links are followed";
      return false;
    }
    const std::string target = readLink(link.get(), "");
    if (!countLink()) return false;
    if (target.empty()) {
      refuseLinks();
      return false;
    }
    if (isLast) m_cShown = m_cShown.parent_path() / target;
    if (target.starts_with('/')) m_cFolder = openRoot(target);
    if (!m_cFolder.isOpen()) {
      fail(std::string("/: ") + std::strerror(errno));
      return false;
    }
    std::deque<Part> inner = split(target, false);
    // A target that ends in a slash names a folder, as a name that does.
    if (target.ends_with('/')) inner.push_back({.name = ".", .isShown = false, .endsName = false});
    m_acParts.insert(m_acParts.begin(), inner.begin(), inner.end());
    return true;
  }

  // What /proc leads to has no folder that a file could be put in.
  bool end(const Part& part, bool inProc, Descriptor file, const struct stat& status) {
    if (!inProc) m_cPath.folder = std::move(m_cFolder);
    m_cPath.entry = part.name;
    m_cPath.file = std::move(file);
    if (m_cPath.file.isOpen()) m_cPath.status = status;
    return false;
  }

  void fail(const std::string& cause) { m_cPath.problem = "cannot write " + m_cName + ": " + cause; }

  const std::string& m_cName;
  bool m_bJudgesLinks;
  Folder m_cFolder;
  std::deque<Part> m_acParts;
  fs::path m_cShown;
  int m_iLinks = 0;
  OutputPath m_cPath;
};

}  // namespace

OutputPath resolveOutput(const std::string& name) {
  return name.empty() ? OutputPath() : NameWalk(name, true).finish();
}

FilePlace findReadPlace(const std::string& name) {
  return getPlace(name.empty() ? OutputPath() : NameWalk(name, false).finish(), name);
}

bool FilePlace::isSame(const FilePlace& other) const {
  if (file && other.file && isSameFile(*file, *other.file)) return true;
  return folder && other.folder && isSameFile(*folder, *other.folder) && entry == other.entry;
}

bool FilePlace::isNullDevice() const { return file && S_ISCHR(file->st_mode) && file->st_rdev == makedev(1, 3); }

FilePlace getPlace(const OutputPath& path, std::string name) {
  FilePlace place{.name = std::move(name), .entry = path.entry};
  if (struct stat folder{}; path.folder.getStatus(folder)) place.folder = folder;
  if (path.file.isOpen()) place.file = path.status;
  return place;
}

FilePlace getPlaceIn(const Folder& folder, const std::string& name, std::string shown) {
  const std::string entry = fs::path(name).filename();
  FilePlace place{.name = std::move(shown), .entry = entry};
  if (entry.empty()) return place;
  if (struct stat status{}; folder.getStatus(status)) place.folder = status;
  if (struct stat file{}; folder.lookAt(place.entry, file)) place.file = file;
  return place;
}

FilePlace getPlaceOf(int descriptor, std::string name) {
  FilePlace place{.name = std::move(name)};
  if (struct stat file{}; descriptor >= 0 && fstat(descriptor, &file) == 0) place.file = file;
  return place;
}

std::string describeUser(uid_t user) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char text[1024];
  const std::string number = std::to_string(user);
  if (getpwuid_r(user, &entry, text, sizeof text, &found) == 0 && found) {
    return "user " + std::string(found->pw_name) + " (" + number + ")";
  }
  return "user " + number;
}

}  // namespace quarvel
