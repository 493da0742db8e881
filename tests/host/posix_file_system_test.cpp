#include "host/file_system.h"

#include <fcntl.h>

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "host/replaced_file.h"
#include "host/replacement_batch.h"

namespace tb::host {
namespace {

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tbfs.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Touch(const std::string& name, const std::string& content = "x") {
    std::ofstream(dir + "/" + name) << content;
  }
  std::string dir;
  PosixFileSystem fs;
};

TEST_F(PosixFileSystemTest, FindNameIgnoresCase) {
  Touch("tbusers.dat");
  EXPECT_EQ(fs.FindName(dir, "TBUSERS.DAT"), dir + "/tbusers.dat");
  EXPECT_EQ(fs.FindName(dir, "TBUSERS.PTR"), dir + "/TBUSERS.PTR");
  EXPECT_EQ(fs.FindName(dir + "/missing", "A.B"), dir + "/missing/A.B");
}

TEST_F(PosixFileSystemTest, FindNamePrefersTheExactSpelling) {
  Touch("tbusers.msg");
  Touch("TBUSERS.MSG");
  EXPECT_EQ(fs.FindName(dir, "TBUSERS.MSG"), dir + "/TBUSERS.MSG");
}

TEST_F(PosixFileSystemTest, RenameNoReplaceRefusesAnExistingTarget) {
  Touch("A", "old");
  Touch("B", "keep");
  EXPECT_EQ(fs.RenameNoReplace(dir + "/A", dir + "/B"), EEXIST);
  EXPECT_EQ(fs.FileSize(dir + "/A"), 3);
  EXPECT_EQ(fs.FileSize(dir + "/B"), 4);
  EXPECT_EQ(fs.RenameNoReplace(dir + "/A", dir + "/C"), 0);
  EXPECT_FALSE(fs.FileSize(dir + "/A").has_value());
  EXPECT_EQ(fs.FileSize(dir + "/C"), 3);
}

TEST_F(PosixFileSystemTest, RenameReplaceOverwrites) {
  Touch("A", "new");
  Touch("B", "older");
  EXPECT_EQ(fs.RenameReplace(dir + "/A", dir + "/B"), 0);
  EXPECT_EQ(fs.FileSize(dir + "/B"), 3);
}

TEST_F(PosixFileSystemTest, CreatedPrivateFileIsOwnerOnly) {
  Touch("T.TXT");
  chmod((dir + "/T.TXT").c_str(), 0644);
  int error = -1;
  auto file = fs.Open(dir + "/T.TXT", OpenMode::Create, error, true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(file->Size(), 0);
  struct stat st;
  ASSERT_EQ(stat((dir + "/T.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PosixFileSystemTest, ReadWriteAndErrors) {
  int error = 0;
  EXPECT_EQ(fs.Open(dir + "/none", OpenMode::ReadWrite, error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(fs.Open(dir, OpenMode::ReadOnly, error), nullptr);
  EXPECT_EQ(error, EISDIR);
  auto file = fs.Open(dir + "/F", OpenMode::Create, error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->WriteAt(4, "abcd", 4), 0);
  EXPECT_EQ(file->Size(), 8);
  char buffer[16];
  EXPECT_EQ(file->ReadAt(4, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(file->ReadAt(100, buffer, 4), 0);
  EXPECT_EQ(file->Sync(), 0);
}

TEST_F(PosixFileSystemTest, FreeBytesIsSixtyFourBitOrMinusOne) {
  EXPECT_GT(fs.FreeBytes(dir), 0);
  EXPECT_EQ(fs.FreeBytes(dir + "/no/such/dir"), -1);
}

TEST_F(PosixFileSystemTest, ErrorTextIsTheSystemsText) {
  EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
}

TEST_F(PosixFileSystemTest, ReplacementNeverTakesTheNameOfADeviceAPipeOrADirectory) {
  // As root, a rename over /dev/null or the /dev/stdout link would replace the system's own
  // node with a plain file: a FIFO stands in for the device here.
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir + "/pipe").c_str(), (dir + "/to-pipe").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    int error;
  };
  for (const Case c : {Case{"pipe", kNotRegularFile}, Case{"to-pipe", kNotRegularFile}, Case{"folder", EISDIR}}) {
    SCOPED_TRACE(c.name);
    Replacement r = fs.CreateReplacement(dir + "/" + c.name, false);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.file, nullptr);
  }
  struct stat st;
  ASSERT_EQ(lstat((dir + "/pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat((dir + "/to-pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Nothing was begun beside them.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3);

  // A link to a plain file, or to nothing, is itself replaced, as before.
  Touch("plain");
  ASSERT_EQ(symlink((dir + "/plain").c_str(), (dir + "/to-plain").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/nowhere").c_str(), (dir + "/dangling").c_str()), 0);
  for (const char* name : {"to-plain", "dangling"}) {
    Replacement r = fs.CreateReplacement(dir + "/" + name, false);
    EXPECT_EQ(r.error, 0) << name;
    ASSERT_NE(r.file, nullptr) << name;
    r.file.reset();
    unlink(r.temporaryPath.c_str());
  }
}

TEST_F(PosixFileSystemTest, ANewReplacementRemovesWhatKilledRunsLeftButNeverALiveOne) {
  const std::string listing = dir + "/TBUSERS.TXT";
  Touch("TBUSERS.TXT", "old");
  // Left by killed runs: nobody holds their lock.
  Touch(".TBUSERS.TXT.new-Ab12Cd", std::string(4096, 'x'));
  Touch(".TBUSERS.TXT.new-zz99zz");
  // Another run still writing: it holds the lock of its open file.
  Touch(".TBUSERS.TXT.new-LIVE01");
  const int live = open((dir + "/.TBUSERS.TXT.new-LIVE01").c_str(), O_RDWR);
  ASSERT_GE(live, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(live, F_OFD_SETLK, &whole), 0);
  // Not the form of a replacement's name, of another file, not regular, or a link: kept, and
  // the link's target untouched.
  Touch("victim", "keep me");
  for (const char* name : {".TBUSERS.TXT.new-abc12", ".TBUSERS.TXT.new-abc1234", ".TBUSERS.TXT.backup",
                           ".TBUSERS.TXT.new-ab.12c", ".USERS.new-Ab12Cd", "TBUSERS.TXT.new-Ab12Cd"}) {
    Touch(name);
  }
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/.TBUSERS.TXT.new-LINK01").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/.TBUSERS.TXT.new-FIFO01").c_str(), 0600), 0);

  ReplacedFile first;
  ASSERT_EQ(first.Begin(fs, listing), 0);
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) found.insert(entry.path().filename());
    return found;
  };
  std::set<std::string> expected = {"TBUSERS.TXT", ".TBUSERS.TXT.new-LIVE01", "victim", ".TBUSERS.TXT.new-abc12",
                                    ".TBUSERS.TXT.new-abc1234", ".TBUSERS.TXT.backup", ".TBUSERS.TXT.new-ab.12c",
                                    ".USERS.new-Ab12Cd", "TBUSERS.TXT.new-Ab12Cd", ".TBUSERS.TXT.new-LINK01",
                                    ".TBUSERS.TXT.new-FIFO01"};
  std::set<std::string> now = names();
  ASSERT_EQ(now.size(), expected.size() + 1);  // and the first run's own new file
  for (const std::string& name : expected) EXPECT_EQ(now.count(name), 1u) << name;
  std::ifstream victim(dir + "/victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep me");

  // A second run beside the first (another open of this process is kept out as another
  // process is) leaves the first's file alone, also once it is closed and waits for its rename.
  ASSERT_EQ(first.File().WriteAt(0, "new", 3), 0);
  ASSERT_EQ(first.Finish(), 0);
  ReplacedFile second;
  ASSERT_EQ(second.Begin(fs, listing), 0);
  EXPECT_EQ(names().size(), expected.size() + 2);
  EXPECT_EQ(first.Commit(), 0);
  second.Abandon();
  close(live);
  // Once the live writer is gone, its file counts as left.
  EXPECT_EQ(fs.RemoveLeftReplacements(listing), 1);
  expected.erase(".TBUSERS.TXT.new-LIVE01");
  EXPECT_EQ(names(), expected);
  std::ifstream replaced(listing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "new");
}

// A batch holds more files than a block of users has notices, is full at its byte limit,
// puts nothing in place before its commit, and one dropped uncommitted leaves the old files
// and no new ones beside them.
TEST_F(PosixFileSystemTest, ReplacementBatchIsFullByItsFilesOrBytesAndCommitsThemAll) {
  const auto add = [&](ReplacementBatch& batch, int i, std::uint64_t bytes) {
    ReplacedFile file;
    ASSERT_EQ(file.Begin(fs, dir + "/" + std::to_string(i) + ".BBS", false, false, LeftReplacements::RemovedAlready), 0);
    ASSERT_EQ(file.File().WriteAt(0, "new", 3), 0);
    std::string failed;
    ASSERT_EQ(batch.Add(std::move(file), bytes, failed), 0) << failed;
  };
  // The files under their own names, and the new files that wait beside them.
  const auto entries = [&] {
    std::pair<std::size_t, std::size_t> n{0, 0};
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      ++(entry.path().filename().string().front() == '.' ? n.second : n.first);
    }
    return n;
  };
  using Entries = std::pair<std::size_t, std::size_t>;
  Touch("0.BBS", "old");
  {
    ReplacementBatch dropped(fs);
    add(dropped, 0, 3);
    add(dropped, 1, 3);
  }
  EXPECT_EQ(entries(), Entries(1, 0));
  std::ifstream old(dir + "/0.BBS");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

  ReplacementBatch batch(fs);
  EXPECT_GE(batch.MostFiles(), 16u);
  EXPECT_LE(batch.MostFiles(), ReplacementBatch::kMostFiles);
  const int files = static_cast<int>(std::min<std::size_t>(batch.MostFiles() - 1, 600));
  for (int i = 0; i < files; ++i) add(batch, i, 3);
  EXPECT_FALSE(batch.Full());
  const auto n = static_cast<std::size_t>(files);
  EXPECT_EQ(entries(), Entries(1, n));
  add(batch, files, ReplacementBatch::kMostBytes);
  EXPECT_TRUE(batch.Full());
  std::string failed;
  ASSERT_EQ(batch.Commit(failed), 0) << failed;
  EXPECT_FALSE(batch.Full());
  EXPECT_EQ(entries(), Entries(n + 1, 0));
  std::ifstream replaced(dir + "/0.BBS");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "new");
}

// A new file begun with no name leaves nothing in the directory until it takes its name; one
// whose name another program took meanwhile still replaces that file (CommitAsNew refuses it),
// and none leaves a hidden file behind.
TEST_F(PosixFileSystemTest, AReplacementBegunUnnamedTakesItsNameOrReplacesWhatCameThereMeanwhile) {
  const auto entries = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  };
  const auto read = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto begin = [&](ReplacedFile& file, const std::string& name) {
    ASSERT_EQ(file.Begin(fs, dir + "/" + name, false, false, LeftReplacements::RemovedAlready,
                         NewFileName::NoneWhileNew), 0);
    ASSERT_EQ(file.File().WriteAt(0, "new", 3), 0);
  };
  ReplacedFile quiet, overtaken, refused;
  begin(quiet, "1.BBS");
  begin(overtaken, "2.BBS");
  begin(refused, "3.BBS");
  EXPECT_TRUE(entries().empty());
  Touch("2.BBS", "came meanwhile");
  Touch("3.BBS", "came meanwhile");
  EXPECT_EQ(quiet.Commit(), 0);
  EXPECT_EQ(overtaken.Commit(), 0);
  EXPECT_EQ(refused.CommitAsNew(), EEXIST);
  EXPECT_EQ(entries(), (std::set<std::string>{"1.BBS", "2.BBS", "3.BBS"}));
  EXPECT_EQ(read("1.BBS"), "new");
  EXPECT_EQ(read("2.BBS"), "new");
  EXPECT_EQ(read("3.BBS"), "came meanwhile");

  // Abandoned unnamed, it is simply gone.
  ReplacedFile dropped;
  begin(dropped, "4.BBS");
  dropped.Abandon();
  EXPECT_EQ(entries().size(), 3u);
}

}  // namespace
}  // namespace tb::host
