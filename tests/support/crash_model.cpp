/*
 * Works out in memory which contents a directory tree could show after a crash. Reports of writes
 * and syncs update the byte maps, while changed names are found by comparing a fresh listing with
 * the last one and queued in pending_. CrashStates lays subsets of that queue over the flushed
 * names, and StatesOf combines the contents ContentsOf finds for each file. A new file must be
 * listed by NamesMayHaveChanged before its writes are reported, because the listing settles the
 * generation they are filed under.
 */
#include "support/crash_model.h"

#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>

namespace tb::test {
namespace {

std::vector<std::uint8_t> BytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "a/b.dat" gives "a" and "b.dat" gives the empty string, which DirectorySynced also uses for the
// root.
std::string ParentOf(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// Subsets double with each change, 256 for eight; nine changes give 10 ordered prefixes instead of
// 512.
constexpr std::size_t kAllSubsetsUpTo = 8;

}  // namespace

void WriteDiskState(const DiskState& state, const std::string& directory) {
  for (const auto& [name, bytes] : state) {
    const std::filesystem::path path = std::filesystem::path(directory) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// canonical resolves links and throws if the directory does not exist; DirectorySynced compares
// its own canonical path with this one by text.
CrashModel::CrashModel(const std::string& directory)
    : root_(std::filesystem::canonical(directory).string()) {
  flushed_ = current_ = ListNames();
  for (const auto& [name, file] : flushed_) seen_.insert(file.first);
  for (const auto& [name, file] : flushed_) flushedBytes_[file] = BytesOf(root_ + "/" + name);
}

CrashModel::Names CrashModel::ListNames() const {
  Names names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    // is_regular_file follows a link to its target, so links need the second test.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    const auto generation = generation_.find(st.st_ino);
    names[std::filesystem::relative(entry.path(), root_).string()] = {
        st.st_ino, generation == generation_.end() ? 0u : generation->second};
  }
  return names;
}

void CrashModel::NamesMayHaveChanged() {
  Names now = ListNames();
  // An inode that no name had a moment ago is a new file, whatever file had it before.
  std::set<ino_t> known;
  for (const auto& [name, file] : current_) known.insert(file.first);
  for (auto& [name, file] : now) {
    if (known.count(file.first)) continue;
    // An inode seen earlier but absent from the last listing now belongs to another file: 50 goes
    // from {50, 0} to {50, 1}, so the old file's bytes and writes do not pass to it. This needs
    // the removal to have been listed before the reuse.
    if (!seen_.insert(file.first).second) file.second = ++generation_[file.first];
  }
  Change change;
  for (const auto& [name, inode] : current_) {
    if (!now.count(name)) change[name] = std::nullopt;
  }
  for (const auto& [name, file] : now) {
    const auto was = current_.find(name);
    // Ids are compared too, so a file replaced under the same name is a change.
    if (was != current_.end() && was->second == file) continue;
    change[name] = file;
  }
  if (change.empty()) return;
  pending_.push_back(std::move(change));
  current_ = now;
  ++version_;
}

CrashModel::FileId CrashModel::IdOf(ino_t inode) const {
  const auto generation = generation_.find(inode);
  return {inode, generation == generation_.end() ? 0u : generation->second};
}

void CrashModel::FileWritten(ino_t inode, std::uint64_t offset, const void* data, std::size_t n) {
  if (!unsyncedWritesMayLand || n == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  unsynced_[IdOf(inode)].push_back({offset, std::vector<std::uint8_t>(bytes, bytes + n), false});
  ++version_;
}

void CrashModel::FileTruncated(ino_t inode, std::uint64_t length) {
  if (!unsyncedWritesMayLand) return;
  unsynced_[IdOf(inode)].push_back({length, {}, true});
  ++version_;
}

// Only the bytes become flushed; a new file's name stays pending until its directory is synced.
void CrashModel::FileSynced(ino_t inode, std::vector<std::uint8_t> bytes) {
  const FileId file = IdOf(inode);
  unsynced_.erase(file);
  flushedBytes_[file] = std::move(bytes);
  ++filesSynced_;
  ++version_;
}

void CrashModel::DirectorySynced(const std::string& directory) {
  NamesMayHaveChanged();
  std::error_code error;
  const std::filesystem::path path = std::filesystem::canonical(directory.empty() ? "/" : directory, error);
  if (error) return;
  const std::filesystem::path relative = path.lexically_relative(root_);
  // With root /t, /t/sub gives "sub", /t gives "." and /u gives "../u", which is outside the tree.
  if (relative.empty() || *relative.begin() == "..") return;
  const std::string flushedDirectory = relative == "." ? std::string() : relative.string();
  bool anyPending = false;
  for (Change& change : pending_) {
    for (auto it = change.begin(); it != change.end();) {
      // Names in subfolders stay pending. After a move from a/x to b/x, syncing b flushes the new
      // name but leaves the removal of a/x pending.
      if (ParentOf(it->first) != flushedDirectory) {
        ++it;
        continue;
      }
      anyPending = true;
      if (it->second) {
        flushed_[it->first] = *it->second;
      } else {
        flushed_.erase(it->first);
      }
      it = change.erase(it);
    }
  }
  // Emptied changes would still count in PendingChanges and double the subsets for nothing.
  std::erase_if(pending_, [](const Change& change) { return change.empty(); });
  directoriesSynced_ += anyPending ? 1 : 0;
  version_ += anyPending ? 1 : 0;
}

void CrashModel::FileSystemSynced() {
  NamesMayHaveChanged();
  flushed_ = current_;
  pending_.clear();
  for (const auto& [name, file] : current_) {
    flushedBytes_[file] = BytesOf(root_ + "/" + name);
    unsynced_.erase(file);
    ++filesSynced_;
  }
  ++directoriesSynced_;
  ++version_;
}

std::vector<std::vector<std::uint8_t>> CrashModel::ContentsOf(const FileId& file) const {
  const auto flushed = flushedBytes_.find(file);
  std::vector<std::uint8_t> bytes = flushed == flushedBytes_.end() ? std::vector<std::uint8_t>() : flushed->second;
  std::vector<std::vector<std::uint8_t>> contents{bytes};
  const auto writes = unsynced_.find(file);
  if (writes == unsynced_.end()) return contents;
  for (const Write& write : writes->second) {
    if (write.truncate) {
      bytes.resize(static_cast<std::size_t>(write.offset));
      contents.push_back(bytes);
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(write.offset);
    const auto apply = [&](std::vector<std::uint8_t> into, std::size_t n) {
      if (into.size() < at + n) into.resize(at + n);
      std::copy_n(write.bytes.begin(), n, into.begin() + static_cast<std::ptrdiff_t>(at));
      return into;
    };
    // Only a write that makes the file longer can be torn. With 4 bytes flushed and 5 written at
    // offset 4, the contents are 4, 6 and 9 bytes long; apply works on a copy, so the half write
    // leaves bytes unchanged.
    if (at + write.bytes.size() > bytes.size() && write.bytes.size() > 1) {
      contents.push_back(apply(bytes, write.bytes.size() / 2));
    }
    bytes = apply(bytes, write.bytes.size());
    contents.push_back(bytes);
  }
  return contents;
}

std::vector<DiskState> CrashModel::StatesOf(const Names& names) const {
  // Starting from one empty state makes no names yield one empty directory; files with 3 and 2
  // contents yield 6 states.
  std::vector<DiskState> states{DiskState()};
  for (const auto& [name, file] : names) {
    const std::vector<std::vector<std::uint8_t>> contents = ContentsOf(file);
    std::vector<DiskState> more;
    more.reserve(states.size() * contents.size());
    for (const DiskState& state : states) {
      for (const std::vector<std::uint8_t>& bytes : contents) {
        DiskState with = state;
        with[name] = bytes;
        more.push_back(std::move(with));
      }
    }
    states = std::move(more);
  }
  return states;
}

std::set<DiskState> CrashModel::CrashStates() const {
  const std::size_t n = pending_.size();
  std::vector<std::vector<bool>> subsets;
  if (n <= kAllSubsetsUpTo) {
    // Bit i takes change i: mask 2 takes the second alone. With nothing pending, mask 0 still
    // yields the flushed names.
    for (std::size_t mask = 0; mask < (std::size_t{1} << n); ++mask) {
      std::vector<bool> taken(n);
      for (std::size_t i = 0; i < n; ++i) taken[i] = (mask >> i) & 1;
      subsets.push_back(taken);
    }
  } else {
    for (std::size_t made = 0; made <= n; ++made) {
      std::vector<bool> taken(n);
      for (std::size_t i = 0; i < made; ++i) taken[i] = true;
      subsets.push_back(taken);
    }
  }
  std::set<DiskState> states;
  for (const std::vector<bool>& taken : subsets) {
    Names names = flushed_;
    // Oldest first, so the later change of a name wins even when some between are left out.
    for (std::size_t i = 0; i < n; ++i) {
      if (!taken[i]) continue;
      for (const auto& [name, inode] : pending_[i]) {
        if (inode) {
          names[name] = *inode;
        } else {
          names.erase(name);
        }
      }
    }
    for (DiskState& state : StatesOf(names)) states.insert(std::move(state));
  }
  return states;
}

}  // namespace tb::test
