// The jobs among the files a real data directory may hold: links where output files belong
// (a display directory the BBS's account can write), data files that are not files, a file
// cut in the middle of a record, and a termination while a job waits for a reader that does
// not read. The real tbusers as a process, as cron runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/user_record.h"
#include "e2e/harness/process_run.h"
#include "support/program_fixture.h"

namespace tb::test {
namespace {

using e2e::ProcessResult;

std::string Text(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// lstat looks at the name itself, where stat would report on the link's target. A missing name
// also gives false, so the checks that expect no link go on to read the file's text, which proves
// it is there.
bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The mask 07777 keeps the permission bits with setuid, setgid and sticky, and drops the file
// type. A missing name gives 0, the same as a file with no rights at all.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

UserRecord Subscriber(const std::string& name, std::int32_t subscriptionDate) {
  UserRecord u = MakeUser(name);
  u.subscriptionDate = subscriptionDate;
  return u;
}

// On 05-20-31: Ann has run out, Bob is due a notice (record 2), Cy is current.
std::vector<UserRecord> Users() {
  // Against the faked date 05-20-2031, Ann's date lies a year and a day back, Bob's exactly a year
  // and Cy's under five months. The order counts too: Ann's level is read from the first record,
  // and Bob's place gives the notice names 2.BBS and 2.CLR.
  return {Subscriber("Ann Expired", PackedDate(5, 19, 2030)), Subscriber("Bob Due", PackedDate(5, 20, 2030)),
          Subscriber("Cy Current", PackedDate(1, 1, 2031))};
}

// One run of the job. setup changes a directory that already holds the data files of Users(), then
// tbusers runs with arguments, then check looks at what it left.
struct FileCase {
  const char* name;
  std::function<void(const std::string& dir)> setup;
  std::vector<std::string> arguments;
  // Either 0, an errno value such as ELOOP or EISDIR, or one of the host constants for refusals.
  int exitCode;
  // Empty is a demand as well: standard error must then hold nothing.
  std::string errorText;  // on standard error (or standard output when it starts with ">")
  // May be empty, as in the EFBIG case; the loop tests it before the call.
  std::function<void(const std::string& dir)> check;
};

const std::string kVictim = "the file a link points to\n";

// The list is built at run time because part of it depends on the user running the test. The
// lambdas capture by value since they are called after this function has returned. An ASSERT
// inside one leaves only that lambda, so the job still runs after a setup that failed.
std::vector<FileCase> FileCases() {
  auto victim = [](const std::string& dir) { WriteText(dir + "/victim.txt", kVictim); };
  auto victimKept = [](const std::string& dir) { EXPECT_EQ(Text(dir + "/victim.txt"), kVictim); };
  const std::string datPath = "TBUSERS.DAT";
  // Wraps make so that it finds the name free: mkfifo and symlink both fail with EEXIST on a name
  // that is taken.
  auto replaceUserFile = [](std::function<void(const std::string&)> make) {
    return [make](const std::string& dir) {
      std::filesystem::remove(dir + "/TBUSERS.DAT");
      make(dir + "/TBUSERS.DAT");
    };
  };
  auto noBulletin = [](const std::string& dir) { EXPECT_FALSE(FileExists(dir + "/BULL.BBS")); };
  // TBUSERS.DAT moved to real/ and linked from the data directory, the link owned by uid.
  auto linkedUserFile = [](uid_t uid) {
    return [uid](const std::string& dir) {
      std::filesystem::create_directory(dir + "/real");
      std::filesystem::rename(dir + "/TBUSERS.DAT", dir + "/real/TBUSERS.DAT");
      // A relative target is resolved from the directory the link stands in, so this works
      // whatever the test's own working directory is. The rename has to come first to free the
      // name.
      ASSERT_EQ(symlink("real/TBUSERS.DAT", (dir + "/TBUSERS.DAT").c_str()), 0);
      // lchown changes the owner of the link itself; chown would follow it and change the owner of
      // the real file instead.
      ASSERT_EQ(lchown((dir + "/TBUSERS.DAT").c_str(), uid, uid), 0);
    };
  };
  auto levelOfAnn = [](int level) {
    return [level](const std::string& dir) {
      // Read under real/, not through the link, so the result tells what happened to the target
      // even if the link was replaced.
      const std::vector<std::uint8_t> bytes = ReadFileBytes(dir + "/real/TBUSERS.DAT");
      ASSERT_EQ(bytes.size(), 3 * kUserRecordSize);
      EXPECT_EQ(DecodeUserRecord(bytes.data()).securityLevel, level);
    };
  };
  std::vector<FileCase> asRoot;
  // Giving a link or a directory to another account needs root, so for other users asRoot stays
  // empty and adds no cases.
  if (geteuid() == 0) {
    // The lambdas below use this without capturing it, which C++ allows for a const integer with a
    // constant initializer that is only read for its value.
    const uid_t other = 4321;
    asRoot = {
        {"run as root, a TBUSERS.DAT link planted by another account: refused, its target untouched",
         linkedUserFile(other), {"/C", "5"}, host::kUntrustedLink,
         datPath + ": Symbolic link owned by neither this user nor the directory's owner, not followed "
                   "(protected_symlinks rule)",
         levelOfAnn(Users()[0].securityLevel)},
        {"run as root, a TBUSERS.DAT link of the directory's owner: followed",
         [linkedUserFile](const std::string& dir) {
           linkedUserFile(other)(dir);
           // Now the link and its directory have the same owner, the one difference from the case
           // before, and the expected outcome turns from refused to followed.
           ASSERT_EQ(chown(dir.c_str(), other, other), 0);
         },
         {"/C", "5"}, 0, "", levelOfAnn(5)},
        {"run as root, a TBUSERS.CHG with a second name: refused before any record changes",
         [victim](const std::string& dir) {
           victim(dir);
           // Both names now stand for one inode, so a single byte appended to TBUSERS.CHG would
           // show up in victim.txt.
           ASSERT_EQ(link((dir + "/victim.txt").c_str(), (dir + "/TBUSERS.CHG").c_str()), 0);
         },
         {"/C", "5"}, host::kHardLinkedFile, ">TBUSERS.CHG has more than one name (a hard link)",
         [victimKept](const std::string& dir) {
           victimKept(dir);
           EXPECT_EQ(ReadFileBytes(dir + "/TBUSERS.DAT"), EncodeUsers(Users()));
         }},
    };
  }
  std::vector<FileCase> cases = {
      {"a notice's name is a link: the link is replaced, its target kept",
       [victim](const std::string& dir) {
         victim(dir);
         std::filesystem::create_directory(dir + "/disp");
         // Resolved from disp/, the .. leads back to victim.txt in the data directory.
         ASSERT_EQ(symlink("../victim.txt", (dir + "/disp/2.BBS").c_str()), 0);
       },
       {"/N", "30", "disp"}, 0, "",
       [victimKept](const std::string& dir) {
         victimKept(dir);
         EXPECT_FALSE(IsLink(dir + "/disp/2.BBS"));
         EXPECT_NE(Text(dir + "/disp/2.BBS").find("SUBSCRIPTION NOTIFICATION"), std::string::npos);
       }},
      {"a bulletin's name is a link: the link is replaced, its target kept",
       [victim](const std::string& dir) {
         victim(dir);
         ASSERT_EQ(symlink("victim.txt", (dir + "/BULL.CLR").c_str()), 0);
       },
       {"/S", "BULL"}, 0, "",
       [victimKept](const std::string& dir) {
         victimKept(dir);
         EXPECT_FALSE(IsLink(dir + "/BULL.CLR"));
         EXPECT_NE(Text(dir + "/BULL.CLR").find("BBS USER STATISTICS"), std::string::npos);
       }},
      {"TBUSERS.CHG is a link: refused before any record changes",
       [victim](const std::string& dir) {
         victim(dir);
         ASSERT_EQ(symlink("victim.txt", (dir + "/TBUSERS.CHG").c_str()), 0);
       },
       {"/C", "5"}, ELOOP, ">TBUSERS.CHG is a symbolic link",
       [victimKept](const std::string& dir) {
         victimKept(dir);
         EXPECT_EQ(ReadFileBytes(dir + "/TBUSERS.DAT"), EncodeUsers(Users()));
       }},
      {"TBUSERS.DAT is a link the sysop made: followed",
       [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/real");
         std::filesystem::rename(dir + "/TBUSERS.DAT", dir + "/real/TBUSERS.DAT");
         ASSERT_EQ(symlink("real/TBUSERS.DAT", (dir + "/TBUSERS.DAT").c_str()), 0);
       },
       {"/C", "5"}, 0, "",
       [](const std::string& dir) {
         // The link must survive the update: a writer that renamed a new file over this name would
         // leave a plain file here and the old level in real/.
         EXPECT_TRUE(IsLink(dir + "/TBUSERS.DAT"));
         const std::vector<std::uint8_t> bytes = ReadFileBytes(dir + "/real/TBUSERS.DAT");
         ASSERT_EQ(bytes.size(), 3 * kUserRecordSize);
         EXPECT_EQ(DecodeUserRecord(bytes.data()).securityLevel, 5);
       }},
      {"a replaced bulletin keeps its rights",
       [](const std::string& dir) {
         WriteText(dir + "/BULL.BBS", "old");
         // chmod sets the mode exactly, whatever the umask. 0640 is neither the 0600 of a file
         // from mkstemp nor the 0644 usual under umask 022, so a replacement with default rights
         // is noticed.
         ASSERT_EQ(chmod((dir + "/BULL.BBS").c_str(), 0640), 0);
       },
       {"/S", "BULL"}, 0, "",
       [](const std::string& dir) {
         EXPECT_EQ(ModeOf(dir + "/BULL.BBS"), 0640u);
         EXPECT_NE(Text(dir + "/BULL.BBS").find("BBS USER STATISTICS"), std::string::npos);
       }},
      {"TBUSERS.DAT is a FIFO", replaceUserFile([](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }),
       {"/S", "BULL"}, host::kNotRegularFile, datPath + ": Not a regular file", noBulletin},
      {"TBUSERS.DAT is a link to /dev/zero",
       replaceUserFile([](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }),
       {"/S", "BULL"}, host::kNotRegularFile, datPath + ": Not a regular file", noBulletin},
      {"TBUSERS.DAT is a directory",
       replaceUserFile([](const std::string& p) { std::filesystem::create_directory(p); }), {"/S", "BULL"},
       EISDIR, datPath + ": Is a directory", noBulletin},
      {"TBUSERS.DAT is cut in the middle of a record: the whole records count",
       [](const std::string& dir) {
         std::vector<std::uint8_t> bytes = EncodeUsers(Users());
         // The cut falls in the third record and leaves two whole ones, the 2 users the bulletin
         // must report. The check also wants the file still 100 bytes short, neither trimmed nor
         // padded.
         bytes.resize(bytes.size() - 100);
         WriteFileBytes(dir + "/TBUSERS.DAT", bytes);
       },
       {"/S", "BULL"}, 0, "",
       [](const std::string& dir) {
         EXPECT_NE(Text(dir + "/BULL.BBS").find("Data generated from 2 users"), std::string::npos);
         EXPECT_EQ(ReadFileBytes(dir + "/TBUSERS.DAT").size(), 3 * kUserRecordSize - 100);
       }},
      {"SAMNOTE.BBS is a FIFO: no wait for a writer",
       [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/disp");
         // A blocking open of a FIFO for reading waits until some process opens it for writing,
         // and here none does.
         ASSERT_EQ(mkfifo((dir + "/SAMNOTE.BBS").c_str(), 0600), 0);
       },
       {"/N", "30", "disp"}, host::kNotRegularFile, "SAMNOTE.BBS: Not a regular file",
       [](const std::string& dir) { EXPECT_FALSE(FileExists(dir + "/disp/2.BBS")); }},
      {"SAMNOTE.CLR is a link to /dev/zero",
       [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/disp");
         // Reading /dev/zero never reaches an end of file, so a job that read it to the end would
         // not finish.
         ASSERT_EQ(symlink("/dev/zero", (dir + "/SAMNOTE.CLR").c_str()), 0);
       },
       {"/N", "30", "disp"}, host::kNotRegularFile, "SAMNOTE.CLR: Not a regular file",
       [](const std::string& dir) { EXPECT_FALSE(FileExists(dir + "/disp/2.CLR")); }},
      {"SAMNOTE.BBS is larger than any notice",
       [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/disp");
         WriteText(dir + "/SAMNOTE.BBS", std::string(2 * 1024 * 1024, 'x'));
       },
       {"/N", "30", "disp"}, EFBIG, "SAMNOTE.BBS: File too large", {}},
  };
  cases.insert(cases.end(), asRoot.begin(), asRoot.end());
  return cases;
}

class SafeFilesProcess : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests below can start the binary
  // without looking for it again.
  void SetUp() override {
    if (!FileExists(e2e::TbusersPath())) GTEST_SKIP() << "no tbusers binary at " << e2e::TbusersPath();
  }
};

TEST_F(SafeFilesProcess, LinksRightsAndFilesThatAreNotFiles) {
  // The dates in Users() are fixed, so the expected notices and changes hold only with the clock
  // set to 05-20-2031.
  if (!e2e::HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so links, owners and modes of one do not reach the next.
    TempDir dir;
    WriteDataFiles(dir.Path(), Users());
    c.setup(dir.Path());
    const ProcessResult r = e2e::RunTbusersJob(dir.Path(), "2031-05-20 12:00:00", c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    if (c.errorText.empty()) {
      EXPECT_EQ(r.err, "");
    } else if (c.errorText[0] == '>') {
      EXPECT_NE(r.out.find(c.errorText.substr(1)), std::string::npos) << r.out;
      // The cases marked with > check both streams: the message without its marker on standard
      // output, and the file's name on standard error.
      EXPECT_NE(r.err.find("TBUSERS.CHG"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(c.errorText), std::string::npos) << r.err;
    }
    if (c.check) c.check(dir.Path());
    // Nothing is left beside the files it replaced.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
  }
}

// A subscription date that has run out by today: two years ago.
std::int32_t TwoYearsAgo() {
  const time_t now = time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  // tm_mon counts from 0 and tm_year from 1900. The day is always the 1st, so the date exists in
  // every year: 02-29-2028 gives 02-01-2026, not a February 29 that 2026 lacks.
  return PackedDate(today.tm_mon + 1, 1, today.tm_year + 1900 - 2);
}

// Today as the log writes it, MM-DD-YY.
std::string TodayText() {
  const time_t now = time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", today.tm_mon + 1, today.tm_mday, today.tm_year % 100);
  return text;
}

// Starts tbusers ARGS in directory with its standard output into a pipe that nobody reads;
// the read end comes back in outRead.
pid_t StartWithStalledOutput(const std::string& directory, const std::vector<std::string>& arguments, int& outRead) {
  // Returns -1 when the pipe or the fork fails. Otherwise the caller has to reap the process and
  // close outRead.
  int out[2];
  if (pipe(out) != 0) return -1;
  std::vector<std::string> argv = {e2e::TbusersPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = fork();
  if (pid == 0) {
    // A session of its own leaves the job without a controlling terminal, so signals typed at the
    // test's terminal do not reach it.
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(null, 2);
    // With its own copy of the read end the job would count as a reader of its own pipe.
    close(out[0]);
    // _exit leaves without flushing stdio buffers copied from the parent. 126 and 127 cannot pass
    // for the expected 128 plus a signal number.
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  outRead = out[0];
  return pid;
}

// The condition is tried before the clock is looked at, then about every 5 ms, and not again once
// it has been true. That matters for waitpid, which can report the end of a child only once.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(SafeFilesProcess, AnInitialPasswordThatCannotBeStoredIsRefusedInOneLineBeforeAnyFile) {
  // The first is 15 plain ASCII characters; the second is only 7 bytes, but ends in a euro sign,
  // which is three of them in UTF-8.
  for (const char* password : {"FIFTEEN-LETTERS", "euro\xe2\x82\xac"}) {
    SCOPED_TRACE(password);
    TempDir dir;  // no TBUSERS.DAT: a run that went on would ask to make one
    e2e::ProcessOptions options;
    options.argv = {e2e::TbusersPath()};
    options.workingDirectory = dir.Path();
    options.environment = {std::string("TBUSERS_INITIAL_PASSWORD=") + password};
    const ProcessResult r = e2e::RunWithoutTerminal(options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 can match only at the very start, so this gives 0 or npos.
    EXPECT_EQ(r.err.rfind("tbusers: TBUSERS_INITIAL_PASSWORD ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

TEST_F(SafeFilesProcess, TerminationEndsAJobBlockedOnAReaderThatDoesNotRead) {
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    TempDir dir;
    std::vector<UserRecord> users;
    // Every one of the 20000 has run out, so the job has far more to report than the pipe can
    // take.
    for (int i = 0; i < 20000; ++i) users.push_back(Subscriber("User " + std::to_string(i), TwoYearsAgo()));
    WriteDataFiles(dir.Path(), users);
    int outRead = -1;
    const pid_t pid = StartWithStalledOutput(dir.Path(), {"/C", "5"}, outRead);
    // Must stop the test here: kill with a pid of -1 would signal every process this user may
    // signal.
    ASSERT_GT(pid, 0);
    // The pipe fills up and the job waits in its write.
    int queued = 0;
    // A pipe on Linux usually holds 65536 bytes. The threshold lies a little lower because a write
    // that no longer fits may wait with some room left.
    ASSERT_TRUE(WaitFor([&] { return ioctl(outRead, FIONREAD, &queued) == 0 && queued >= 60000; }, 30000));
    kill(pid, signalNumber);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    // The process is killed and reaped before the ASSERT on ended can leave the test, so none
    // stays behind.
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    // Only after the job has ended: closing the last read end earlier would break the pipe and
    // wake the blocked write by itself, whatever the signal did.
    close(outRead);
    ASSERT_TRUE(ended) << "still running 5 s after the signal";
    EXPECT_LT(tookMs, 1500);  // a second, with room for a loaded machine
    // The job has to catch the signal and exit by itself, with 143 for SIGTERM and 129 for SIGHUP;
    // death by the signal's default action fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
    // What was written is whole: a line in TBUSERS.CHG for exactly the records changed.
    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("TBUSERS.DAT"));
    ASSERT_EQ(bytes.size(), users.size() * kUserRecordSize);
    std::string expected;
    int changed = 0;
    // Rebuilds the log that the user file calls for, going through the records in order and taking
    // level 5 as the mark of a changed one.
    for (std::size_t i = 0; i < users.size(); ++i) {
      const UserRecord now = DecodeUserRecord(&bytes[i * kUserRecordSize]);
      if (now.securityLevel == 5) {
        ++changed;
        expected += "Changed security of " + now.userName.Text() + " to 5 on " + TodayText() + "\r\n";
      }
    }
    // Both bounds together show that the signal came in the middle of the work, neither before the
    // first change nor after the last.
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, 20000);
    // Comparing the whole text catches a changed record without its line, a line without its
    // change, and a last line cut short.
    EXPECT_EQ(Text(dir.File("TBUSERS.CHG")), expected);
  }
}

}  // namespace
}  // namespace tb::test
