#pragma once
// Which other processes have a file open: the BBS itself or a second editor may be working on
// a data file that a pack is about to renumber.
#include <string>
#include <vector>

namespace tb::host {

struct FileHolder {
  int pid = 0;
  std::string program;  // the process's command name, as ps shows it
};

// The processes other than this one that have the file at path open, in the order of their
// process ids, each once; found through /proc, so only those this user may look at. Empty when
// there are none, path names no file, or /proc cannot be read.
std::vector<FileHolder> OtherProcessesHolding(const std::string& path);

// The same for several files (at most 32) in one pass over /proc: the holders of paths[i] at
// [i]. A pass looks at every descriptor of every process, so files asked about together cost
// one.
std::vector<std::vector<FileHolder>> OtherProcessesHolding(const std::vector<std::string>& paths);

}  // namespace tb::host
