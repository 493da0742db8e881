// The scheduled jobs as the BBS's event runs them: the real tbusers as a process without a
// terminal, stdin from /dev/null, the date set by faketime; exit code, output and files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "e2e/harness/process_run.h"
#include "support/program_fixture.h"

namespace tb::test {
namespace {

using e2e::ProcessResult;

using e2e::HaveFaketime;
using e2e::TbusersPath;

ProcessResult RunJob(const std::string& directory, const std::string& date,
                     const std::vector<std::string>& arguments) {
  return e2e::RunTbusersJob(directory, date, arguments);
}

// Splits at \n and drops each \r, so CR LF and LF files give the same lines. Empty lines are kept
// and a last line without \n counts: "a\r\n\r\nb" gives "a", "", "b". An empty text gives no lines
// at all, which matters to callers that index the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else if (c != '\r') {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// The last lines of the output, after the banner.
std::vector<std::string> LastLines(const std::string& text, std::size_t n) {
  std::vector<std::string> lines = Lines(text);
  // With n lines or fewer all are returned, so a comparison that fails shows everything the
  // program printed.
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

UserRecord Subscriber(const std::string& name, std::int32_t subscriptionDate) {
  UserRecord u = MakeUser(name);
  u.subscriptionDate = subscriptionDate;
  return u;
}

// The bytes come back unchanged, so line ends stay visible to the expectations, as the \r\n of the
// change log does.
std::string Text(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test a data directory of its own with three subscribers, one a day past 365 days, one
// exactly at it and one well within. Their order sets the record numbers 1 to 3 that the tests
// expect in file names and reports.
class JobProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so without the tools
    // no files are written and nothing fails.
    if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed";
    if (!FileExists(TbusersPath())) GTEST_SKIP() << "no tbusers binary at " << TbusersPath();
    f.WriteAndOpenFiles({
        Subscriber("Ann Expired", PackedDate(5, 19, 2030)),  // 366 days on 05-20-31
        Subscriber("Bob Due", PackedDate(5, 20, 2030)),      // 365
        Subscriber("Cy Current", PackedDate(1, 1, 2031)),
    });
  }
  ProcessResult Run(const std::vector<std::string>& arguments) {
    // The ages noted with the test users hold for this day alone; changing it means recomputing
    // them. Noon keeps the date from turning while a job runs.
    return RunJob(f.dir.Path(), "2031-05-20 12:00:00", arguments);
  }
  ProgramFixture f;
};

// The expired user is the one whose age exceeds 365 days: Ann at 366 is changed, Bob at 365 is
// not.
TEST_F(JobProcess, SecurityChangeRewritesTheExpiredUserAndLogs) {
  // Read before the job runs, since the job rewrites the file in place of the old contents.
  const std::vector<std::uint8_t> before = ReadFileBytes(f.P().names.userFile);
  ProcessResult r = Run({"/C", "5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LastLines(r.out, 2), (std::vector<std::string>{"Reading TBUSERS.DAT...",
                                                            "Changing security level of Ann Expired"}));
  EXPECT_EQ(Text(f.dir.File("TBUSERS.CHG")), "Changed security of Ann Expired to 5 on 05-20-31\r\n");
  std::vector<std::uint8_t> after = ReadFileBytes(f.P().names.userFile);
  // An assertion that ends the test here, because the code below indexes both vectors by the same
  // offsets.
  ASSERT_EQ(after.size(), before.size());
  // The first record starts at offset 0, so the start of the file can be decoded directly.
  EXPECT_EQ(DecodeUserRecord(after.data()).securityLevel, 5);
  // Nothing but the level of the first record changed (bytes 114-115).
  after[114] = before[114];
  // With the old level put back, one comparison of the whole files covers each other field and the
  // other two records.
  after[115] = before[115];
  EXPECT_EQ(after, before);
}

TEST_F(JobProcess, BulletinAndNotices) {
  // The jobs create files but not the directory for them, as the runs with "nowhere" show.
  std::filesystem::create_directory(f.dir.File("Display"));
  // The extension given is replaced: News.txt leads to News.BBS and News.CLR. The small /s also
  // shows that the letter's case does not matter.
  ProcessResult bulletin = Run({"/s", "Display/News.txt"});
  EXPECT_EQ(bulletin.exitCode, 0) << bulletin.err;
  EXPECT_EQ(LastLines(bulletin.out, 3), (std::vector<std::string>{"Reading TBUSERS.DAT",
                                                                   "Creating Display/News.BBS!",
                                                                   "Creating Display/News.CLR!"}));
  const std::string bbs = Text(f.dir.File("Display/News.BBS"));
  EXPECT_NE(bbs.find("  Data generated from 3 users on 05-20-31."), std::string::npos);
  EXPECT_TRUE(FileExists(f.dir.File("Display/News.CLR")));

  // A window of 30 days takes ages from 335 to 365. Bob at 365 is in it, Ann at 366 has already
  // expired and Cy, at 139 days, is too early. The notice is named after the record number, hence
  // 2.BBS.
  ProcessResult notices = Run({"/N", "30", "Display/"});
  EXPECT_EQ(notices.exitCode, 0) << notices.err;
  EXPECT_EQ(LastLines(notices.out, 2),
            (std::vector<std::string>{"Reading TBUSERS.DAT...",
                                      "Creating subscription notification file for Bob Due"}));
  EXPECT_TRUE(FileExists(f.dir.File("Display/2.BBS")));
  EXPECT_TRUE(FileExists(f.dir.File("Display/2.CLR")));
  // Ann is record 1; an expired user gets no notice.
  EXPECT_FALSE(FileExists(f.dir.File("Display/1.BBS")));
}

TEST_F(JobProcess, UsageTextAndErrors) {
  // A level that is not a number gets the usage text on standard output and exit code 1, unlike
  // the wrong --duplicates calls further down, which answer on standard error with 2.
  ProcessResult usage = Run({"/C", "five"});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_EQ(LastLines(usage.out, 2), (std::vector<std::string>{"C>TBUSERS /C 5",
                                                               "Refer to TBUSERS documentation for additional help!"}));

  // For the notices a missing directory is an error the job explains on standard output, with exit
  // code 1; for the bulletin below it is a file error with the errno as code.
  ProcessResult missing = Run({"/N", "30", "nowhere"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(LastLines(missing.out, 3), (std::vector<std::string>{"An error occurred attempting to create file!",
                                                                 "It appears an incorrect path was provided!",
                                                                 "Operation Halting!"}));

  // The bulletin cannot be created: a fatal file error, the errno as exit code, one line on
  // standard error naming the file.
  ProcessResult fatal = Run({"/S", "nowhere/BULLET1"});
  EXPECT_EQ(fatal.exitCode, ENOENT);
  const std::vector<std::string> errLines = Lines(fatal.err);
  // Guards errLines[0], which does not exist when nothing was printed.
  ASSERT_EQ(errLines.size(), 1u) << fatal.err;
  EXPECT_NE(errLines[0].find("nowhere/BULLET1.BBS"), std::string::npos) << errLines[0];
  // The failed job must not have created the directory on its way.
  EXPECT_FALSE(std::filesystem::exists(f.dir.File("nowhere")));
}

// The record numbers a dry run names ("Record N, ..."), in order.
std::vector<int> RecordsNamed(const std::string& out) {
  std::vector<int> records;
  for (const std::string& line : Lines(out)) {
    // rfind with position 0 tests whether the line starts with the word. The number begins at
    // offset 7 and stoi stops at the comma: "Record 2, Ben Expired" gives 2.
    if (line.rfind("Record ", 0) == 0) records.push_back(std::stoi(line.substr(7)));
  }
  return records;
}

// Sets users on both sides of each limit, runs the jobs dry and then for real, and compares the
// records named with the records changed. The dry runs have to come first, because the real ones
// alter the files they would report on.
TEST_F(JobProcess, DryRunsNameExactlyTheUsersTheJobsThenChange) {
  // Ages of the subscriptions on 05-20-31, the day of the runs.
  const std::vector<UserRecord> users = {
      Subscriber("Ann Older", PackedDate(5, 18, 2030)),    // 367
      Subscriber("Ben Expired", PackedDate(5, 19, 2030)),  // 366
      Subscriber("Cy Due", PackedDate(5, 20, 2030)),       // 365
      Subscriber("Di Due", PackedDate(6, 19, 2030)),       // 335: the first day of a 30-day window
      Subscriber("Ed Early", PackedDate(6, 20, 2030)),     // 334
      Subscriber("Flo Never", 0),
      Subscriber("Gus Expired", PackedDate(1, 2, 2029)),
  };
  // Replaces the three users from SetUp; the record numbers below are positions in this list,
  // counted from 1.
  WriteDataFiles(f.dir.Path(), users);
  std::filesystem::create_directory(f.dir.File("Display"));
  const std::vector<std::uint8_t> before = ReadFileBytes(f.dir.File("TBUSERS.DAT"));

  ProcessResult dryChange = Run({"/C", "5", "--dry-run"});
  EXPECT_EQ(dryChange.exitCode, 0) << dryChange.err;
  // One line is checked in full for its wording; the numbers of all the lines are compared further
  // down.
  EXPECT_NE(dryChange.out.find("Record 2, Ben Expired, subscription of 05-19-30: security level 20 would become 5"),
            std::string::npos)
      << dryChange.out;
  ProcessResult dryNotices = Run({"/N", "30", "Display", "--dry-run"});
  EXPECT_EQ(dryNotices.exitCode, 0) << dryNotices.err;
  EXPECT_NE(dryNotices.out.find("Record 4, Di Due, subscription of 06-19-30: would write Display/4.BBS and "
                                "Display/4.CLR"),
            std::string::npos)
      << dryNotices.out;
  // Nothing written or changed.
  EXPECT_EQ(ReadFileBytes(f.dir.File("TBUSERS.DAT")), before);
  EXPECT_FALSE(FileExists(f.dir.File("TBUSERS.CHG")));
  // Checks for files of any name, not only for the expected notices.
  EXPECT_TRUE(std::filesystem::is_empty(f.dir.File("Display")));

  ProcessResult change = Run({"/C", "5"});
  // Ends the test on failure, since the records read next would say nothing about a job that did
  // not finish.
  ASSERT_EQ(change.exitCode, 0) << change.err;
  const std::vector<std::uint8_t> after = ReadFileBytes(f.dir.File("TBUSERS.DAT"));
  std::vector<int> changed;
  for (std::size_t n = 0; n < users.size(); ++n) {
    // Compares with the level each user was written with, so the new level 5 must differ from it
    // or a change would go unseen.
    if (DecodeUserRecord(&after[n * kUserRecordSize]).securityLevel != users[n].securityLevel) {
      changed.push_back(static_cast<int>(n + 1));
    }
  }
  // Ages 367, 366 and 868 are past the limit. Cy at 365 is not, and Flo, with a subscription date
  // of 0, is not treated as expired however old a zero date might seem.
  EXPECT_EQ(changed, (std::vector<int>{1, 2, 7}));
  EXPECT_EQ(RecordsNamed(dryChange.out), changed);

  ProcessResult notices = Run({"/N", "30", "Display"});
  ASSERT_EQ(notices.exitCode, 0) << notices.err;
  std::vector<int> written;
  for (int n = 1; n <= static_cast<int>(users.size()); ++n) {
    const std::string base = f.dir.File("Display/" + std::to_string(n));
    // A record counts when both files are there, so a job that wrote one of the pair would fail
    // the comparison.
    if (FileExists(base + ".BBS") && FileExists(base + ".CLR")) written.push_back(n);
  }
  // Cy at 365 and Di at 335 are the two ends of the window; Ed at 334 is one day too early.
  EXPECT_EQ(written, (std::vector<int>{3, 4}));
  EXPECT_EQ(RecordsNamed(dryNotices.out), written);

  // Where the job would stop, the dry run stops too, with the job's lines and exit code.
  ProcessResult nowhere = Run({"/N", "30", "nowhere", "--dry-run"});
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_EQ(LastLines(nowhere.out, 1), (std::vector<std::string>{"Operation Halting!"}));

  // A log the job will not write through (a link) stops the dry run as it stops the job.
  WriteFileBytes(f.dir.File("elsewhere.log"), {});
  // The real /C run above left a log here, and create_symlink fails when the name is taken.
  std::filesystem::remove(f.dir.File("TBUSERS.CHG"));
  std::filesystem::create_symlink(f.dir.File("elsewhere.log"), f.dir.File("TBUSERS.CHG"));
  // The errno serves as exit code, as with ENOENT above. The link's target exists, so the refusal
  // is about the link and not about a missing file.
  EXPECT_EQ(Run({"/C", "5", "--dry-run"}).exitCode, ELOOP);
  EXPECT_EQ(Run({"/C", "5"}).exitCode, ELOOP);
}

// The integrity check as cron runs it: silent on sound files, exit code 1 on a damaged set.
TEST_F(JobProcess, CheckIsSilentOnDemoFilesAndReportsADamagedIndex) {
  const char* dir = std::getenv("TB_BINARY_DIR");
  const std::string makeDemo = std::filesystem::absolute(std::string(dir ? dir : ".") + "/tb_make_demo").string();
  // The generator puts 500 users into the fixture's directory in place of the three; the fixed
  // seed keeps the set the same from run to run.
  ASSERT_EQ(std::system((makeDemo + " --users 500 --seed 9 " + f.dir.Path() + " >/dev/null").c_str()), 0);
  ProcessResult clean = Run({"--check"});
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "");

  std::vector<std::uint8_t> pointers = ReadFileBytes(f.dir.File("TBUSERS.PTR"));
  // Takes off exactly one pointer record, so the file still holds whole records and the count, 499
  // against 500, is what differs.
  pointers.resize(pointers.size() - kPointerRecordSize);
  WriteFileBytes(f.dir.File("TBUSERS.PTR"), pointers);
  ProcessResult damaged = Run({"--check"});
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_EQ(Lines(damaged.out),
            (std::vector<std::string>{"record counts that differ: 1",
                                      "  TBUSERS.PTR: 499 records, TBUSERS.DAT 500"}));
}

// Demo users of every kind with one byte cut out of the middle of TBUSERS.DAT: the check names
// the shift once, where it starts, and no field of the records behind it.
TEST_F(JobProcess, CheckNamesAByteCutOutOfTheMiddleOnce) {
  const char* dir = std::getenv("TB_BINARY_DIR");
  const std::string makeDemo = std::filesystem::absolute(std::string(dir ? dir : ".") + "/tb_make_demo").string();
  ASSERT_EQ(std::system((makeDemo + " --users 500 --seed 9 " + f.dir.Path() + " >/dev/null").c_str()), 0);
  std::vector<std::uint8_t> users = ReadFileBytes(f.dir.File("TBUSERS.DAT"));
  // Offset 300 records + 123 lies inside record 301, as the first 300 records stay whole. From
  // there on each byte sits one place too early.
  users.erase(users.begin() + static_cast<std::ptrdiff_t>(300 * kUserRecordSize + 123));
  WriteFileBytes(f.dir.File("TBUSERS.DAT"), users);
  ProcessResult r = Run({"--check"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // One byte short of 500 records leaves 499 whole ones and a rest of 314 bytes, a record being
  // 315 long. Both companion files still count 500, hence two differing counts but a single shift.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"record counts that differ: 2", "  TBUSERS.PTR: 500 records, TBUSERS.DAT 499",
                                      "  TBUSERS.MSG: 500 records, TBUSERS.DAT 499",
                                      "records shifted by lost or added bytes: 1",
                                      "  TBUSERS.DAT is 314 bytes longer than 499 records: the records from about "
                                      "301 on look shifted (1 byte missing before them)"}));
}

// The duplicate report as a sysop types it: the three kinds, and a usage line for a wrong one.
TEST_F(JobProcess, DuplicatesReportsEachKindAndRefusesAnUnknownOne) {
  // The three fixture users share one phone number, and three records form 3 * 2 / 2 = 3 pairs.
  const ProcessResult phones = Run({"--duplicates", "phones"});
  EXPECT_EQ(phones.exitCode, 0) << phones.err;
  EXPECT_EQ(LastLines(phones.out, 4),
            (std::vector<std::string>{"\"515-555-0100\": 3 records, 3 pairs", "  record 1  Ann Expired",
                                      "  record 2  Bob Due", "  record 3  Cy Current"}));
  EXPECT_EQ(Lines(Run({"--duplicates", "birthdates", "--json"}).out)[0].rfind("{\"kind\":\"birthdates\"", 0), 0u);
  // The passwords report is run without --with-passwords, and the password text must then not
  // appear in it.
  EXPECT_EQ(Run({"--duplicates", "passwords"}).out.find("SECRET"), std::string::npos);
  // No kind, an unknown kind and one kind too many. They have one, two and three arguments, so the
  // size printed on failure tells which call it was.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--duplicates"}, {"--duplicates", "names"}, {"--duplicates", "phones", "phones"}}) {
    const ProcessResult r = Run(wrong);
    EXPECT_EQ(r.exitCode, 2) << wrong.size();
    // Standard output stays empty, so a script that reads the report does not take the usage line
    // for data.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tbusers: usage: tbusers --duplicates passwords|birthdates|phones [--json] [--with-passwords]\n");
  }
}

}  // namespace
}  // namespace tb::test
