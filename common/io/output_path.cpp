#include "common/io/output_path.h"

#include <fcntl.h>
#include <pwd.h>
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

std::optional<int> parseDescriptor(const std::string& entry) {
  int descriptor = -1;
  const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), descriptor);
  if (error != std::errc() || end != entry.data() + entry.size()) return std::nullopt;
  return descriptor;
}

std::string describeLoop(const std::string& name) {
  return "cannot follow the links of " + name + ": there are too many, or they form a loop";
}

}  // namespace

OutputPath resolveOutput(const std::string& name) {
  OutputPath path;
  Folder folder = openRoot(name);
  std::deque<Part> parts = split(name, true);
  if (!parts.empty()) parts.back().endsName = true;
  fs::path shown = name.starts_with('/') ? "/" : "";
  if (name.empty()) return path;
  if (!folder.isOpen()) path.problem = "cannot write " + name + ": " + std::strerror(errno);
  if (folder.isOpen() && parts.empty()) {
    // The root, or the current folder itself.
    path.file = Descriptor(fcntl(folder.getDescriptor(), F_DUPFD_CLOEXEC, 0));
    folder.getStatus(path.status);
  }
  int links = 0;
  while (folder.isOpen() && !parts.empty()) {
    const Part part = parts.front();
    parts.pop_front();
    const bool isLast = parts.empty();
    if (part.isShown) shown /= part.name;
    if (part.endsName) path.nameFolder = folder.duplicate();
    const bool inProc = isInProc(folder);
    if (inProc && isLast && holdsOwnDescriptors(folder)) path.processDescriptor = parseDescriptor(part.name);
    Descriptor opened(
        openat(folder.getDescriptor(), part.name.c_str(), O_PATH | O_CLOEXEC | (inProc ? 0 : O_NOFOLLOW)));
    if (!opened.isOpen()) {
      // A name too long for its folder is refused by the check, which says so.
      if ((errno == ENOENT || errno == ENAMETOOLONG) && isLast) {
        path.folder = std::move(folder);
        path.entry = part.name;
        break;
      }
      if (errno == ELOOP) {
        path.problem = describeLoop(name);
      } else {
        path.problem = "cannot write " + name + ": " + shown.string() + ": " + std::strerror(errno);
      }
      return path;
    }
    struct stat status {};
    if (fstat(opened.get(), &status) != 0) {
      path.problem = "cannot write " + name + ": " + shown.string() + ": " + std::strerror(errno);
      return path;
    }
    if (S_ISLNK(status.st_mode)) {
      if (folder.isStrange(status)) {
        path.problem = "cannot follow " + shown.string() + ": the link belongs to " + describeUser(status.st_uid) +
                       ", in a folder that all may write and whose sticky bit is set, where only this run's user's "
                       "or the folder owner's links are followed";
        return path;
      }
      const std::string target = readLink(opened.get(), "");
      if (++links > kMostLinks || target.empty()) {
        path.problem = describeLoop(name);
        return path;
      }
      // A link at the end is named by where it leads; one on the way keeps its own name.
      if (isLast) shown = shown.parent_path() / target;
      if (target.starts_with('/')) folder = openRoot(target);
      if (!folder.isOpen()) {
        path.problem = "cannot write " + name + ": /: " + std::strerror(errno);
        return path;
      }
      std::deque<Part> inner = split(target, false);
      parts.insert(parts.begin(), inner.begin(), inner.end());
      continue;
    }
    if (isLast) {
      if (!inProc) path.folder = std::move(folder);
      path.entry = part.name;
      path.file = std::move(opened);
      path.status = status;
      break;
    }
    if (!S_ISDIR(status.st_mode)) {
      path.problem = "cannot write " + name + ": " + shown.string() + ": " + std::strerror(ENOTDIR);
      return path;
    }
    folder = Folder(std::move(opened));
  }
  path.shown = shown.string();
  return path;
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
