#include "host/file_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

namespace tb::host {
namespace {

// The number an entry of /proc or of a process's fd folder is named by, or -1 for any other.
int NumberNamed(std::string_view name) {
  if (name.empty() || name.size() > 9) return -1;
  int number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// Calls visit(name) for each entry of the open folder until it returns false. The entries are
// read straight from the folder's descriptor: a scan opens a folder per process, and a DIR
// stream costs three more system calls each.
template <typename Visit>
void ForEachEntry(int folder, Visit visit) {
  alignas(dirent64) char buffer[16384];
  for (;;) {
    const ssize_t got = getdents64(folder, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      if (!visit(entry->d_name)) return;
      at += entry->d_reclen;
    }
  }
}

struct Wanted {
  dev_t device;
  ino_t inode;
};

// Which of the wanted files the process has open, a bit each. Each descriptor is looked at
// relative to the open fd folder, not by a path through /proc.
unsigned FilesHeld(int proc, const char* pid, const std::vector<Wanted>& wanted) {
  const int fds = openat(proc, (std::string(pid) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fds < 0) return 0;
  const unsigned all = (1u << wanted.size()) - 1;
  unsigned held = 0;
  ForEachEntry(fds, [&](const char* name) {
    if (NumberNamed(name) < 0) return true;
    struct stat open;
    // The descriptor's entry leads to the open file itself, whatever name it was opened by.
    if (fstatat(fds, name, &open, 0) != 0) {
      // A process whose descriptors this user may list but not follow: none of them will do.
      return errno != EACCES && errno != EPERM;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (open.st_dev == wanted[i].device && open.st_ino == wanted[i].inode) held |= 1u << i;
    }
    return held != all;
  });
  close(fds);
  return held;
}

std::string CommandName(int proc, const char* pid) {
  std::string name;
  const int comm = openat(proc, (std::string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (comm >= 0) {
    char buffer[64];
    const ssize_t got = read(comm, buffer, sizeof buffer);
    if (got > 0) name.assign(buffer, static_cast<std::size_t>(got));
    close(comm);
  }
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name.empty() ? "?" : name;
}

}  // namespace

std::vector<std::vector<FileHolder>> OtherProcessesHolding(const std::vector<std::string>& paths) {
  std::vector<std::vector<FileHolder>> holders(paths.size());
  // The files are told apart by a bit each.
  if (paths.empty() || paths.size() > 32) return holders;
  std::vector<Wanted> wanted;
  std::vector<std::size_t> pathOf;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat file;
    if (stat(paths[i].c_str(), &file) != 0) continue;
    wanted.push_back({file.st_dev, file.st_ino});
    pathOf.push_back(i);
  }
  if (wanted.empty()) return holders;
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return holders;
  const int self = static_cast<int>(getpid());
  ForEachEntry(proc, [&](const char* name) {
    const int pid = NumberNamed(name);
    if (pid <= 0 || pid == self) return true;
    const unsigned held = FilesHeld(proc, name, wanted);
    if (held == 0) return true;
    const std::string program = CommandName(proc, name);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if ((held & (1u << i)) != 0) holders[pathOf[i]].push_back({pid, program});
    }
    return true;
  });
  close(proc);
  for (std::vector<FileHolder>& ofPath : holders) {
    std::sort(ofPath.begin(), ofPath.end(), [](const FileHolder& a, const FileHolder& b) { return a.pid < b.pid; });
  }
  return holders;
}

std::vector<FileHolder> OtherProcessesHolding(const std::string& path) {
  return std::move(OtherProcessesHolding(std::vector<std::string>{path}).front());
}

}  // namespace tb::host
