#include "host/file_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace tb::host {
namespace {

// The number an entry of /proc or of a process's fd folder is named by, or -1 for any other.
int NumberNamed(std::string_view name) {
  if (name.empty() || name.size() > 9) return -1;
  int number = 0;
  for (char c : name) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

bool HoldsFile(const std::string& process, const struct stat& file) {
  const std::string folder = process + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (fds == nullptr) return false;
  bool holds = false;
  while (dirent* entry = readdir(fds)) {
    if (NumberNamed(entry->d_name) < 0) continue;
    struct stat open;
    // The descriptor's entry leads to the open file itself, whatever name it was opened by.
    if (stat((folder + "/" + entry->d_name).c_str(), &open) == 0 && open.st_dev == file.st_dev &&
        open.st_ino == file.st_ino) {
      holds = true;
      break;
    }
  }
  closedir(fds);
  return holds;
}

std::string CommandName(const std::string& process) {
  std::string name;
  if (FILE* comm = std::fopen((process + "/comm").c_str(), "re")) {
    char buffer[64];
    if (std::fgets(buffer, sizeof buffer, comm) != nullptr) name = buffer;
    std::fclose(comm);
  }
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name.empty() ? "?" : name;
}

}  // namespace

std::vector<FileHolder> OtherProcessesHolding(const std::string& path) {
  std::vector<FileHolder> holders;
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  const int self = static_cast<int>(getpid());
  while (dirent* entry = readdir(proc)) {
    const int pid = NumberNamed(entry->d_name);
    if (pid <= 0 || pid == self) continue;
    const std::string process = std::string("/proc/") + entry->d_name;
    if (HoldsFile(process, file)) holders.push_back({pid, CommandName(process)});
  }
  closedir(proc);
  std::sort(holders.begin(), holders.end(), [](const FileHolder& a, const FileHolder& b) { return a.pid < b.pid; });
  return holders;
}

}  // namespace tb::host
