/*
 * Exercises access to fixed-size records in real files under a temporary directory. The fixture
 * gives RecordFile a file system that wraps each file it opens, so a test can count the reads that
 * get past the read-ahead block or make writes fail. Open reports failure by returning an errno,
 * while a failed Read, Write or Count throws FatalFileError. One test changes the file from a
 * shell script to show that records read ahead earlier are not served afterwards.
 */
#include "core/record_file.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/program_end.h"
#include "host/shell.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr std::size_t kSize = 315;

std::vector<std::uint8_t> Record(std::uint8_t fill) { return std::vector<std::uint8_t>(kSize, fill); }

// Byte j of record i is i * 7 + j, cut to eight bits, so neighbouring records differ and a read
// from the wrong offset is noticed. The extra bytes imitate an incomplete record at the end.
std::vector<std::uint8_t> FileOf(int records, std::size_t extraBytes = 0) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < records; ++i) {
    for (std::size_t j = 0; j < kSize; ++j) bytes.push_back(static_cast<std::uint8_t>(i * 7 + j));
  }
  bytes.insert(bytes.end(), extraBytes, 0xEE);
  return bytes;
}

// Counts the reads that reach the file and can make writes fail.
class CountingFile final : public host::File {
 public:
  CountingFile(std::unique_ptr<host::File> inner, int& reads, int& writeError)
      : inner_(std::move(inner)), reads_(reads), writeError_(writeError) {}
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    ++reads_;
    return inner_->ReadAt(offset, buffer, n);
  }
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    // The error is looked up at each write, and when it is set the real file is not touched.
    return writeError_ != 0 ? writeError_ : inner_->WriteAt(offset, data, n);
  }
  std::int64_t Size() override { return inner_->Size(); }
  int Sync() override { return inner_->Sync(); }

 private:
  std::unique_ptr<host::File> inner_;
  // Refers to the counter in the file system, which therefore has to outlive the files it opened.
  int& reads_;
  int& writeError_;
};

class CountingFileSystem final : public host::PosixFileSystem {
 public:
  int reads = 0;
  int writeError = 0;
  std::unique_ptr<host::File> Open(const std::string& path, host::OpenMode mode, int& error,
                                   bool privateFile) override {
    auto file = host::PosixFileSystem::Open(path, mode, error, privateFile);
    // A failed open is passed on as null with the error already set; wrapping it would give the
    // caller a file object with nothing behind it.
    if (!file) return file;
    return std::make_unique<CountingFile>(std::move(file), reads, writeError);
  }
};

// Members are built in this order and destroyed in reverse, so dir has to come before path, and fs
// before the file that is constructed with it.
struct RecordFileTest : ::testing::Test {
  TempDir dir;
  CountingFileSystem fs;
  RecordFile file{fs};
  std::string path = dir.File("TBUSERS.DAT");
};

TEST_F(RecordFileTest, OpenOfAMissingFileGivesTheErrno) {
  EXPECT_EQ(file.Open(path, kSize), ENOENT);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(RecordFileTest, TrailingPartialRecordIsNeitherCountedNorRead) {
  // 2 * 315 + 100 is 730 bytes, which holds two whole records and a remainder that must be
  // ignored.
  WriteFileBytes(path, FileOf(2, 100));
  ASSERT_EQ(file.Open(path, kSize), 0);
  EXPECT_EQ(file.Count(), 2);
  std::vector<std::uint8_t> buffer(kSize);
  file.Seek(1);
  file.Read(buffer.data());
  EXPECT_EQ(buffer[0], 7);
  EXPECT_TRUE(file.AtEnd());
  EXPECT_FALSE(file.TryRead(buffer.data()));
  EXPECT_NE(file.LastError(), 0);
  EXPECT_EQ(file.Position(), 2);  // a failed TryRead does not advance
  try {
    file.Read(buffer.data());
    FAIL() << "a read past the last record must end the program";
  } catch (const FatalFileError& e) {
    EXPECT_EQ(e.path, path);
    EXPECT_NE(e.error, 0);
  }
}

TEST_F(RecordFileTest, AWriteIsOnDiskAtOnceAndSeenByLaterReads) {
  WriteFileBytes(path, FileOf(3));
  ASSERT_EQ(file.Open(path, kSize), 0);
  std::vector<std::uint8_t> buffer(kSize);
  file.Read(buffer.data());  // record 0 fills the read-ahead block with all three
  file.Seek(1);
  file.Write(Record(0xAB).data());
  EXPECT_EQ(file.Position(), 2);
  EXPECT_EQ(ReadFileBytes(path)[kSize], 0xAB);  // no close or sync needed
  // The write moved the position on to 2, so step back. The block read earlier still covered
  // record 1 with its old bytes, and these must not come back.
  file.Seek(1);
  file.Read(buffer.data());
  EXPECT_EQ(buffer, Record(0xAB));
}

TEST_F(RecordFileTest, AppendAtCountExtendsTheFile) {
  WriteFileBytes(path, FileOf(2));
  ASSERT_EQ(file.Open(path, kSize), 0);
  std::vector<std::uint8_t> buffer(kSize);
  file.Seek(0);
  while (!file.AtEnd()) file.Read(buffer.data());
  // Records are numbered from 0, so the count, here 2, is the position just behind the last
  // record.
  file.Seek(file.Count());
  file.Write(Record(0x42).data());
  EXPECT_EQ(file.Count(), 3);
  EXPECT_EQ(ReadFileBytes(path).size(), 3 * kSize);
  file.Seek(2);
  file.Read(buffer.data());
  EXPECT_EQ(buffer, Record(0x42));
}

TEST_F(RecordFileTest, CreateTruncatesAndCountsFromZero) {
  WriteFileBytes(path, FileOf(5));
  ASSERT_EQ(file.Create(path, kSize), 0);
  EXPECT_EQ(file.Count(), 0);
  EXPECT_TRUE(file.AtEnd());
  // No Seek is needed first, as Create leaves the position at 0.
  file.Write(Record(1).data());
  EXPECT_EQ(file.Count(), 1);
  EXPECT_EQ(ReadFileBytes(path).size(), kSize);
}

TEST_F(RecordFileTest, ScanReadsAheadInLargeBlocksAndGetsEveryRecordRight) {
  const int records = 1000;  // about 315 KB
  WriteFileBytes(path, FileOf(records));
  ASSERT_EQ(file.Open(path, kSize), 0);
  const auto expected = FileOf(records);
  std::vector<std::uint8_t> buffer(kSize);
  int n = 0;
  while (!file.AtEnd()) {
    file.Read(buffer.data());
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin() + n * kSize)) << n;
    ++n;
  }
  EXPECT_EQ(n, records);
  // Reading 315,000 bytes in at most 10 calls means at least 100 records per call on average; one
  // call per record would make 1000.
  EXPECT_LE(fs.reads, 10);
}

TEST_F(RecordFileTest, AFailedWriteEndsTheProgramWithTheErrno) {
  WriteFileBytes(path, FileOf(1));
  ASSERT_EQ(file.Open(path, kSize), 0);
  // Set after Open, yet it takes effect because the wrapper holds a reference to this variable.
  fs.writeError = ENOSPC;
  file.Seek(1);
  try {
    file.Write(Record(0).data());
    FAIL() << "a failed write must end the program";
  } catch (const FatalFileError& e) {
    EXPECT_EQ(e.error, ENOSPC);
  }
  // The failed append must not be counted as a record.
  EXPECT_EQ(file.Count(), 1);
}

// Restores the shell variable a test changes.
struct ShellVariable {
  std::string saved;
  // Tells an unset variable from an empty one, so the destructor can remove it instead of setting
  // it to nothing.
  bool had;
  ShellVariable() {
    const char* value = getenv("SHELL");
    had = value != nullptr;
    if (had) saved = value;
  }
  ~ShellVariable() {
    if (had) {
      setenv("SHELL", saved.c_str(), 1);
    } else {
      unsetenv("SHELL");
    }
  }
};

TEST_F(RecordFileTest, WhatAProgramInTheShellChangedIsReadAfterIt) {
  WriteFileBytes(path, FileOf(2));
  ASSERT_EQ(file.Open(path, kSize), 0);
  std::vector<std::uint8_t> buffer(kSize);
  file.Read(buffer.data());  // both records now in the read-ahead block
  EXPECT_EQ(file.Count(), 2);

  // In the shell the sysop runs a tool that changes record 1 and adds a third user.
  std::vector<std::uint8_t> changed = FileOf(2);
  std::fill(changed.begin() + kSize, changed.end(), 0xCD);
  const std::vector<std::uint8_t> added = Record(0x3E);
  changed.insert(changed.end(), added.begin(), added.end());
  WriteFileBytes(dir.File("changed.dat"), changed);
  const std::string script = dir.File("shell.sh");
  // Redirecting with > truncates and refills the same file instead of putting a new one in its
  // place, so the handle opened above sees the new contents.
  const std::string text = "#!/bin/sh\ncat '" + dir.File("changed.dat") + "' > '" + path + "'\n";
  WriteFileBytes(script, std::vector<std::uint8_t>(text.begin(), text.end()));
  chmod(script.c_str(), 0700);
  // Has to be created before setenv, so that it saves the old value; its destructor also runs when
  // an ASSERT leaves the test early.
  ShellVariable keep;
  setenv("SHELL", script.c_str(), 1);
  ASSERT_EQ(host::RunCommandProcessor(), 0);

  EXPECT_EQ(file.Count(), 3) << "an append after the shell must not overwrite the added user";
  file.Seek(1);
  file.Read(buffer.data());
  EXPECT_EQ(buffer, Record(0xCD));
  file.Read(buffer.data());
  EXPECT_EQ(buffer, Record(0x3E));
}

TEST_F(RecordFileTest, CountOfAClosedFileIsFatal) {
  EXPECT_THROW(file.Count(), FatalFileError);
}

}  // namespace
}  // namespace tb
