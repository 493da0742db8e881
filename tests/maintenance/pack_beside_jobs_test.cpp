// A pack with jobs of real tbusers processes started beside it: at every file operation of the
// pack, one more job starts on the same directory, as cron starts them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/record_screen.h"
#include "maintenance/pack.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::FileExists;
using test::MakeUser;
using test::ProgramFixture;
using test::ReadFileBytes;

struct JobRun {
  // Stays -1 when a signal ended the job. The callers expect 1 or 2 from a job that did not
  // succeed, so such an end fails the test.
  int exitCode = -1;
  std::string output;
};

// The real tbusers with these arguments in directory, waiting for no lock.
JobRun RunJob(const std::string& directory, const std::vector<std::string>& arguments) {
  const char* binaryDir = std::getenv("TB_BINARY_DIR");
  const std::string binary = std::string(binaryDir != nullptr ? binaryDir : ".") + "/tbusers";
  const std::string outputPath = directory + "/job.out";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves with _exit, so it neither runs the parent's exit handlers nor flushes its
    // copied buffers. 126 means that the set-up failed and 127 that the program could not be
    // started; neither is a code the test accepts.
    if (out < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
    // The parent sits in waitpid in the middle of its pack, so a job that waited for the pack's
    // lock could not get it during that wait.
    setenv("TBUSERS_LOCK_WAIT", "0", 1);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  JobRun run;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(outputPath);
  run.output.assign(bytes.begin(), bytes.end());
  std::remove(outputPath.c_str());
  return run;
}

TEST(PackBesideJobs, AJobStartedAtAnyMomentOfAPackNeverTouchesItsNewFilesAndIsToldItIsBusy) {
  ProgramFixture f;
  std::vector<UserRecord> users;
  // Users 0, 3, 6 and 9 are ten years old and go at 30 days; the other eight called yesterday and
  // stay, hence the factor 8 in the sizes below.
  for (int i = 0; i < 12; ++i) {
    users.push_back(MakeUser("User " + std::string(1, static_cast<char>('A' + i))));
    // Every third one has not called for ten years (the tests' clock stands at 06-30-90).
    users.back().lastTimeOn.Assign(i % 3 == 0 ? "06-30-80 10:00" : "06-29-90 10:00");
  }
  f.WriteAndOpenFiles(users);
  f.P().console.ClearWindow();
  DrawRecordTemplate(f.P());
  Editor editor(f.P());
  ShowRecord(editor, 0, false, kNoKind);

  int jobs = 0;
  int busy = 0;
  bool inJob = false;
  f.fs.beforeOperation = [&](test::FileOperation) {
    // Keeps file operations made while a job is being run and checked from starting further jobs.
    if (inJob) return;
    inJob = true;
    // Noted before the job starts: a job that took the running pack for an interrupted one would
    // remove these files, and the comparison afterwards would show it.
    const bool newUsers = FileExists(f.dir.File("TBUSERS.NEW"));
    const bool newMessages = FileExists(f.dir.File("TBUSERS.$EW"));
    const JobRun job = RunJob(f.dir.Path(), {"/S", f.dir.File("BULL")});
    ++jobs;
    EXPECT_EQ(FileExists(f.dir.File("TBUSERS.NEW")), newUsers) << "job " << jobs << ": " << job.output;
    EXPECT_EQ(FileExists(f.dir.File("TBUSERS.$EW")), newMessages) << "job " << jobs << ": " << job.output;
    // A job may succeed at a moment when the pack does not hold the files, so only a refused one
    // has its code and message checked. The pack stands still inside this hook, so the second job
    // meets the same state.
    if (job.exitCode != 0) {
      EXPECT_EQ(job.exitCode, 1) << job.output;
      EXPECT_NE(job.output.find("Statistics bulletin busy: another tbusers is packing or rebuilding"),
                std::string::npos)
          << job.output;
      ++busy;
    }
    // A report reads whole files or none: busy until the pack ends.
    const JobRun check = RunJob(f.dir.Path(), {"--check"});
    if (job.exitCode != 0) {
      EXPECT_EQ(check.exitCode, 2) << check.output;
      EXPECT_NE(check.output.find("tbusers: Check busy: another tbusers is packing"), std::string::npos)
          << check.output;
    }
    inJob = false;
  };
  f.backend.Later("Y30\r");
  PackUserFile(f.P());
  // The hook refers to local variables that are destroyed before f, so it must not be called once
  // the test is over.
  f.fs.beforeOperation = nullptr;

  // Without this the test could pass though hardly any job had met the pack at work.
  EXPECT_GT(busy, 10) << "of " << jobs << " jobs";
  EXPECT_EQ(ReadFileBytes(f.dir.File("TBUSERS.DAT")).size(), 8 * kUserRecordSize);
  EXPECT_EQ(ReadFileBytes(f.dir.File("TBUSERS.MSG")).size(), 8 * kLastMessageRecordSize);
  EXPECT_EQ(ReadFileBytes(f.dir.File("TBUSERS.PTR")).size(), 8 * kPointerRecordSize);
  EXPECT_FALSE(FileExists(f.dir.File("TBUSERS.NEW")));
  EXPECT_FALSE(FileExists(f.dir.File("TBUSERS.$EW")));
}

}  // namespace
}  // namespace tb
