#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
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
  MemoryFile(std::string* bytes, int* writes, int failWith) : bytes_(bytes), writes_(writes), failWith_(failWith) {}
  std::int64_t ReadAt(std::uint64_t, void*, std::size_t) override { return 0; }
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
  const std::size_t lines = 3 * TextOutput::kBufferSize / 1002 + 7;
  for (std::size_t i = 0; i < lines; ++i) big.WriteLine(line);
  big.Write(std::string(2 * TextOutput::kBufferSize, 'y'));  // larger than the buffer
  big.Close();
  EXPECT_EQ(bytes, [&] {
    std::string expected;
    for (std::size_t i = 0; i < lines; ++i) expected += line + "\r\n";
    return expected + std::string(2 * TextOutput::kBufferSize, 'y');
  }());
  EXPECT_LE(static_cast<std::size_t>(writes), bytes.size() / (TextOutput::kBufferSize / 2) + 1);
}

TEST(TextOutput, FailedWriteIsFatalAndLeftLinesReachTheFileOnTheWayOut) {
  std::string bytes;
  int writes = 0;
  TextOutput out;
  out.Attach(std::make_unique<MemoryFile>(&bytes, &writes, ENOSPC), "FULL.BBS", 0);
  out.WriteLine("line");
  try {
    out.Close();
    FAIL() << "a failed write went unreported";
  } catch (const FatalFileError& error) {
    EXPECT_EQ(error.path, "FULL.BBS");
    EXPECT_EQ(error.error, ENOSPC);
  }

  TempDir dir;
  host::PosixFileSystem fs;
  {
    TextOutput unfinished;
    ASSERT_EQ(unfinished.Create(fs, dir.File("PART.TXT")), 0);
    unfinished.WriteLine("written before the end");
  }  // no Close: a run that ended early
  EXPECT_EQ(FileText(dir.File("PART.TXT")), "written before the end\r\n");

  TextOutput nowhere;
  EXPECT_EQ(nowhere.Create(fs, dir.File("missing/X.BBS")), ENOENT);
  EXPECT_FALSE(nowhere.IsOpen());
}

TEST(TextOutput, SizedContentOverwritesAFileOfTheSameLengthInPlace) {
  TempDir dir;
  host::PosixFileSystem fs;
  const std::string path = dir.File("NEWS.BBS");
  auto write = [&](const std::string& text) {
    TextOutput out;
    ASSERT_EQ(out.CreateSized(fs, path, text.size()), 0);
    out.Write(text);
    out.Close();
  };
  write("first text\r\n");
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  write("other text\r\n");  // the same length
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(FileText(path), "other text\r\n");
  write("short\r\n");
  EXPECT_EQ(FileText(path), "short\r\n");
  write("a longer text than before\r\n");
  EXPECT_EQ(FileText(path), "a longer text than before\r\n");

  TextOutput wrong;
  ASSERT_EQ(wrong.CreateSized(fs, path, 28), 0);
  wrong.Write("too short");
  try {
    wrong.Close();
    FAIL() << "a file with old bytes behind the new ones went unreported";
  } catch (const FatalFileError& error) {
    EXPECT_EQ(error.error, EIO);
  }
  EXPECT_EQ(wrong.CreateSized(fs, dir.File("missing/X.BBS"), 3), ENOENT);
}

}  // namespace
}  // namespace tb::test
