#include "host/replacement_batch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/replaced_file.h"
#include "support/crash_model.h"
#include "support/test_file_system.h"

namespace tb::test {
namespace {

using host::ReplacedFile;
using host::ReplacementBatch;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Twenty files in batches of six, every other one over an old file (the others begun with no
// name): the first batches flush while the writer goes on with the next. A crash at any moment, each flush still under
// way included, finds each file old (or not there, when it had none) or new, never empty or
// cut; once Commit is back, a crash finds them all new.
TEST(ReplacementBatch, BatchesFlushedBehindTheWriterLeaveEachFileOldOrNewAtEveryCrash) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tbbatch.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  constexpr int kFiles = 20;
  const auto name = [](int i) { return std::to_string(i) + ".BBS"; };
  const auto oldText = [](int i) { return "old notice " + std::to_string(i); };
  const auto newText = [](int i) { return "the new notice for " + std::to_string(i); };
  for (int i = 0; i < kFiles; i += 2) std::ofstream(dir + "/" + name(i)) << oldText(i);

  TestFileSystem fs;
  fs.WatchForCrashes(dir);
  CrashModel& crashes = *fs.Crashes();
  std::set<DiskState> states;
  int version = -1;
  const auto crashHere = [&] {
    if (crashes.Version() == version) return;
    version = crashes.Version();
    states.merge(crashes.CrashStates());
  };
  fs.beforeOperation = [&](FileOperation) { crashHere(); };
  {
    ReplacementBatch batch(fs, 6);
    for (int i = 0; i < kFiles; ++i) {
      ReplacedFile file;
      ASSERT_EQ(file.Begin(fs, dir + "/" + name(i), false, false, host::LeftReplacements::RemovedAlready,
                           host::NewFileName::NoneWhileNew), 0);
      const std::string text = newText(i);
      ASSERT_EQ(file.File().WriteAt(0, text.data(), text.size()), 0);
      std::string failed;
      ASSERT_EQ(batch.Add(std::move(file), text.size(), failed), 0) << failed;
    }
    std::string failed;
    ASSERT_EQ(batch.Commit(failed), 0) << failed;
  }
  fs.beforeOperation = nullptr;
  crashHere();

  // Three batches flushed behind the writer and the last one by Commit, then the directory
  // (more when a slow run makes a batch wait its longest).
  EXPECT_GE(fs.Count(FileOperation::Sync), 5);
  ASSERT_GT(states.size(), 1u);
  std::set<std::string> seen;
  for (const DiskState& state : states) {
    for (int i = 0; i < kFiles; ++i) {
      const auto found = state.find(name(i));
      if (found == state.end()) {
        EXPECT_NE(i % 2, 0) << name(i) << ": an old file gone";
        continue;
      }
      EXPECT_TRUE(found->second == Bytes(newText(i)) || (i % 2 == 0 && found->second == Bytes(oldText(i))))
          << name(i) << " holds \"" << std::string(found->second.begin(), found->second.end()) << "\"";
      if (found->second == Bytes(newText(i))) seen.insert(name(i));
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kFiles));
  for (const DiskState& state : crashes.CrashStates()) {
    for (int i = 0; i < kFiles; ++i) {
      const auto found = state.find(name(i));
      ASSERT_NE(found, state.end()) << name(i);
      EXPECT_EQ(found->second, Bytes(newText(i))) << name(i) << " is not as the commit left it";
    }
  }
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left += entry.path().filename().string().front() == '.';
  EXPECT_EQ(left, 0u) << "new files left beside the notices";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tb::test
