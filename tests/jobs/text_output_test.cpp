/*
 * Tests TextOutput in two ways. Attached to a MemoryFile, it shows how lines gather in a buffer,
 * how many writes that takes and what happens when a write fails. With Create on a real directory,
 * it shows that new text is built beside the old file and takes its place only at Close, unless
 * the text is the same. These tests look at modes, inode numbers and directory entries to tell a
 * replaced file from one that was left alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "core/text_output.h"
#include "job_test_support.h"

namespace tb::test {
namespace {

// A file in memory that counts its writes and can be told to fail them.
class MemoryFile final : public host::File {
 public:
  // The text and the counter belong to the test and must outlive this object; TextOutput owns and
  // destroys the file, and the test still reads both afterwards.
  MemoryFile(std::string* bytes, int* writes, int failWith) : bytes_(bytes), writes_(writes), failWith_(failWith) {}
  std::int64_t ReadAt(std::uint64_t, void*, std::size_t) override { return 0; }
  // Counts failed writes as well. It grows the text when needed but never shortens it, so bytes
  // behind the written range stay visible to the test.
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    ++*writes_;
    if (failWith_ != 0) return failWith_;
    if (bytes_->size() < offset + n) bytes_->resize(offset + n);
    std::memcpy(bytes_->data() + offset, data, n);
    return 0;
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_->size()); }
  int Sync() override { return 0; }

 private:
  std::string* bytes_;
  int* writes_;
  int failWith_;
};

TEST(TextOutput, OneWritePerBufferAndNothingCutBehindTheStart) {
  std::string bytes = "keep this text";
  int writes = 0;
  {
    TextOutput out;
    // Starts at offset 5, behind "keep ". The 4 bytes of "ab" with CR LF then replace "this", and
    // " text" stays.
    out.Attach(std::make_unique<MemoryFile>(&bytes, &writes, 0), "LOG", 5);
    out.WriteLine("ab");
    EXPECT_EQ(writes, 0);
    out.Close();
  }
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(bytes, "keep ab\r\n text");

  bytes.clear();
  writes = 0;
  TextOutput big;
  big.Attach(std::make_unique<MemoryFile>(&bytes, &writes, 0), "BIG", 0);
  const std::string line(1000, 'x');
  // A line takes 1002 bytes with its CR LF, so this is about three buffers of text plus seven
  // lines, enough to fill the buffer several times.
  const std::size_t lines = 3 * TextOutput::kBufferSize / 1002 + 7;
  for (std::size_t i = 0; i < lines; ++i) big.WriteLine(line);
  big.Write(std::string(2 * TextOutput::kBufferSize, 'y'));  // larger than the buffer
  big.Close();
  EXPECT_EQ(bytes, [&] {
    std::string expected;
    for (std::size_t i = 0; i < lines; ++i) expected += line + "\r\n";
    return expected + std::string(2 * TextOutput::kBufferSize, 'y');
  }());
  // Allows an average of about half a buffer per write, plus one for the remainder; writing line
  // by line would exceed it.
  EXPECT_LE(static_cast<std::size_t>(writes), bytes.size() / (TextOutput::kBufferSize / 2) + 1);
}

TEST(TextOutput, FailedWriteIsFatalAndLeftLinesReachTheFileOnTheWayOut) {
  std::string bytes;
  int writes = 0;
  TextOutput out;
  out.Attach(std::make_unique<MemoryFile>(&bytes, &writes, ENOSPC), "FULL.BBS", 0);
  out.WriteLine("line");
  try {
    // WriteLine has only filled the buffer, so Close is the first call that can meet the error.
    out.Close();
    FAIL() << "a failed write went unreported";
  } catch (const FatalFileError& error) {
    EXPECT_EQ(error.path, "FULL.BBS");
    EXPECT_EQ(error.error, ENOSPC);
  }

  TempDir dir;
  host::PosixFileSystem fs;
  TextOutput nowhere;
  // Create hands back the error number instead of throwing, so the caller can decide what a
  // missing directory means.
  EXPECT_EQ(nowhere.Create(fs, dir.File("missing/X.BBS")), ENOENT);
  EXPECT_FALSE(nowhere.IsOpen());
}

// The names in a directory, sorted.
std::vector<std::string> Entries(const std::string& directory) {
  // Sorted because a directory is listed in no fixed order. Every entry counts, so a working file
  // left behind makes the comparisons fail.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TextOutput, ACreatedFileReplacesTheOldOneWholeAtCloseAndKeepsItsRights) {
  TempDir dir;
  host::PosixFileSystem fs;
  const std::string path = dir.File("NEWS.BBS");
  WriteFileBytes(path, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  {
    TextOutput out;
    ASSERT_EQ(out.Create(fs, path), 0);
    // Longer than the buffer, so text must have gone to disk before the check below; a short line
    // could still be in memory and would prove nothing.
    out.WriteLine(std::string(3 * TextOutput::kBufferSize, 'n'));
    EXPECT_EQ(FileText(path), "old");  // written beside it until the end
    out.Close();
  }
  EXPECT_EQ(FileText(path), std::string(3 * TextOutput::kBufferSize, 'n') + "\r\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"NEWS.BBS"});

  {
    TextOutput unfinished;  // a run that ended before Close
    ASSERT_EQ(unfinished.Create(fs, path), 0);
    // Without Close the new text is dropped and its working file removed, so a broken-off run
    // leaves the old file complete.
    unfinished.WriteLine("never shown");
  }
  EXPECT_EQ(FileText(path), std::string(3 * TextOutput::kBufferSize, 'n') + "\r\n");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"NEWS.BBS"});
}

TEST(TextOutput, TheSameTextAsTheOldFileLeavesItAsItIs) {
  TempDir dir;
  host::PosixFileSystem fs;
  const std::string path = dir.File("7.BBS");
  auto write = [&](const std::string& text) {
    TextOutput out;
    ASSERT_EQ(out.Create(fs, path), 0);
    out.Write(text);
    out.Close();
  };
  write("notice\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  write("notice\r\n");  // last night's notice again
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // The same inode number means the file was not replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"7.BBS"});
  // Equal length forces a comparison of the bytes, not just of the sizes.
  write("notiCE\r\n");  // the same length, other text
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(FileText(path), "notiCE\r\n");
}

TEST(TextOutput, ALinkInPlaceOfTheFileIsReplacedNotWrittenThrough) {
  TempDir dir;
  host::PosixFileSystem fs;
  // The link's target even holds the very text: the link is still no file of ours.
  WriteFileBytes(dir.File("victim.txt"), {'n', 'o', 't', 'e', '\r', '\n'});
  ASSERT_EQ(chmod(dir.File("victim.txt").c_str(), 0604), 0);
  ASSERT_EQ(symlink("victim.txt", dir.File("12.BBS").c_str()), 0);
  TextOutput out;
  ASSERT_EQ(out.Create(fs, dir.File("12.BBS")), 0);
  out.WriteLine("note");
  out.Close();
  EXPECT_EQ(FileText(dir.File("victim.txt")), "note\r\n");
  EXPECT_EQ(FileText(dir.File("12.BBS")), "note\r\n");
  struct stat st;
  // Uses lstat because stat would follow a link and report on its target.
  ASSERT_EQ(lstat(dir.File("12.BBS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // A new file's rights are those of any new file, not the rights of what the link named.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644, not the target's 0604.
  umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

}  // namespace
}  // namespace tb::test
