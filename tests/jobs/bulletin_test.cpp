/*
 * Runs the statistics bulletin job on small user files and compares the two text files it writes,
 * plain .BBS and coloured .CLR, with text put together by ExpectedBox and Coloured. Both files
 * hold the same box of averages and percentages. BulletinFixture supplies the directory, the clock
 * and the console, and its Run turns the end of the program into an exit code. A bulletin that
 * cannot be created surfaces as a FatalFileError instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/program.h"
#include "jobs/jobs.h"
#include "job_test_support.h"

namespace tb::test {
namespace {

const std::string kV = "\xBA";
// With a corner or side at each end this makes the 50 columns of the box.
const std::string kDouble48(48, '\xCD');

// A box line closed at column 50.
std::string Closed(const std::string& text) { return text + std::string(49 - text.size(), ' ') + kV; }

// Builds 17 lines, with the values at indexes 7 to 14. Each label has 41 characters, so behind the
// left border a value starts at index 42, which a later test relies on.
std::vector<std::string> ExpectedBox(const std::string& users, const std::string& today,
                                     const std::vector<std::string>& values) {
  const char* labels[] = {
      "  Average # of downloads per user......: ", "  Average # of uploads per user........: ",
      "  Average K bytes downloaded per user..: ", "  Average K bytes uploaded per user....: ",
      "  Average user age.....................: ", "  Average number of calls per user.....: ",
      "  % of users using expert mode.........: ", "  % of users using default protocol....: ",
  };
  std::vector<std::string> lines = {
      "\x02\x03",
      "\xC9" + kDouble48 + "\xBB",
      kV + std::string(15, ' ') + "BBS USER STATISTICS" + std::string(14, ' ') + kV,
      "\xCC" + kDouble48 + "\xB9",
      Closed(kV),
      Closed(kV + "  Data generated from " + users + " users on " + today + "."),
      Closed(kV),
  };
  for (int i = 0; i < 8; ++i) lines.push_back(Closed(kV + labels[i] + values[i]));
  lines.push_back(Closed(kV));
  lines.push_back("\xC8" + kDouble48 + "\xBC");
  return lines;
}

std::vector<std::string> Coloured(std::vector<std::string> lines) {
  // Starts at 1 because the line of control bytes ahead of the box stays uncoloured.
  for (std::size_t i = 1; i < lines.size(); ++i) lines[i] = "\x1b[37;42;1m" + lines[i] + "\x1b[00;40m";
  return lines;
}

struct BulletinFixture : ProgramFixture {
  std::string Base() const { return dir.File("bull"); }
  int Run() {
    return ExitCodeOf([&] {
      WriteStatisticsBulletin(P(), Base());
      // The job returns when done, so the exit code 0 comes from here.
      EndProgram(0);
    });
  }
};

UserRecord User(std::int32_t downloads, std::int32_t uploads, std::int32_t kDown, std::int32_t kUp,
                std::int16_t calls, const char* birth, bool expert, std::int16_t protocol) {
  UserRecord u = MakeUser("Some User");
  u.downloads = downloads;
  u.uploads = uploads;
  u.kDownloaded = kDown;
  u.kUploaded = kUp;
  u.timesOn = calls;
  u.birthDate.Assign(birth);
  u.expertMode = expert ? 1 : 0;
  u.defaultProtocol = protocol;
  return u;
}

TEST(StatisticsBulletin, WritesBothFilesByteForByte) {
  BulletinFixture f;
  // The -3 calls add nothing: 20 + 11 = 31 gives 10 per user, where 28 would give 9.
  UserRecord deleted = User(0, 2, 0, 100, -3, "", false, 1);
  deleted.deleted = 1;  // still counted
  f.WriteAndOpenFiles({
      User(10, 4, 1000, 300, 20, "04-12-62", true, 3),
      User(5, -7, 201, 0, 11, "12-15-60", true, 0),  // negative uploads add nothing
      deleted,
  });
  // Far longer than the 836 bytes of the new text, so a tail left in the file would break the
  // comparison.
  WriteFileBytes(f.Base() + ".BBS", std::vector<std::uint8_t>(5000, 'x'));  // replaced whole

  // Averages and percentages drop the fraction: 1201 / 3 gives 400, and 2 of 3 gives 66%.
  EXPECT_EQ(f.Run(), 0);

  // Totals 15, 6, 1201, 400, ages 28 + 29 + 90 (no birth date counts year 0), calls 31; 2 of 3.
  const std::vector<std::string> box =
      ExpectedBox("3", "06-30-90", {"5", "2", "400", "133", "49", "10", "66%", "66%"});
  EXPECT_EQ(FileText(f.Base() + ".BBS"), CrLfLines(box));
  EXPECT_EQ(FileText(f.Base() + ".CLR"), CrLfLines(Coloured(box)));
  EXPECT_EQ(box[7], kV + "  Average # of downloads per user......: 5" + std::string(6, ' ') + kV);
  for (std::size_t i = 1; i < box.size(); ++i) EXPECT_EQ(box[i].size(), 50u) << i;

  EXPECT_EQ(ConsoleLines(f), (std::vector<std::string>{
                                 "Reading TBUSERS.DAT",
                                 "Creating " + f.Base() + ".BBS!",
                                 "Creating " + f.Base() + ".CLR!",
                             }));
}

// Without users the averages and percentages come out as 0 instead of dividing by zero.
TEST(StatisticsBulletin, EmptyUserFile) {
  BulletinFixture f;
  f.WriteAndOpenFiles({});
  EXPECT_EQ(f.Run(), 0);
  EXPECT_EQ(FileText(f.Base() + ".BBS"),
            CrLfLines(ExpectedBox("0", "06-30-90", {"0", "0", "0", "0", "0", "0", "0%", "0%"})));
}

TEST(StatisticsBulletin, AgePercentagesAndLargeTotals) {
  // Age looks at year and month only: in November 1989 a birth in December 1960 gives 1989 - 1960
  // - 1 = 28. Two-digit years have to be placed in a century, so in 2026 the year 60 means 1960
  // and 05 means 2005. In the last case 2 * 2000000000 passes the 32-bit limit of 2147483647
  // before it is halved.
  struct Case {
    host::CalendarDate today;
    std::vector<UserRecord> users;
    std::vector<std::string> values;
    const char* why;
  } cases[] = {
      {{1989, 11, 20}, {User(0, 0, 0, 0, 0, "12-15-60", false, 1)},
       {"0", "0", "0", "0", "28", "0", "0%", "100%"}, "birthday month still ahead"},
      {{1989, 12, 1}, {User(0, 0, 0, 0, 0, "12-15-60", true, 0)},
       {"0", "0", "0", "0", "29", "0", "100%", "0%"}, "the day of the month does not matter"},
      {{2026, 12, 22}, {User(0, 0, 0, 0, 0, "12-15-60", false, 0)},
       {"0", "0", "0", "0", "66", "0", "0%", "0%"}, "born in the 1900s, counted in 2026"},
      {{2026, 1, 5}, {User(0, 0, 0, 0, 0, "03-10-05", false, 0)},
       {"0", "0", "0", "0", "20", "0", "0%", "0%"}, "born in 2005"},
      {{1990, 6, 30},
       {User(0, 0, 2000000000, 2000000000, 32767, "06-01-60", false, 0),
        User(0, 0, 2000000000, 2000000000, 32767, "06-01-60", false, 0)},
       {"0", "0", "2000000000", "2000000000", "30", "32767", "0%", "0%"},
       "sums beyond 32 bits still average right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BulletinFixture f;
    f.clock.date = c.today;
    f.WriteAndOpenFiles(c.users);
    EXPECT_EQ(f.Run(), 0);
    std::vector<std::string> lines;
    const std::string text = FileText(f.Base() + ".BBS");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    ASSERT_EQ(lines.size(), 17u);
    for (int i = 0; i < 8; ++i) {
      const std::string& line = lines[7 + i];
      EXPECT_EQ(line.substr(42, c.values[i].size()), c.values[i]) << line;
      // Padded to 49, or the right border moves out behind a longer figure.
      const std::size_t border = std::max<std::size_t>(49, 42 + c.values[i].size());
      EXPECT_EQ(line.find_first_not_of(' ', 42 + c.values[i].size()), border) << line;
      EXPECT_EQ(line.substr(border), "\xBA") << line;
    }
  }
}

TEST(StatisticsBulletin, LineFormatting) {
  // The last argument asks for the closing border, and the 2 further down brings in the colours.
  // Text beyond 49 characters is not cut.
  EXPECT_EQ(FormatBulletinLine("ab", 1, false), "ab" + std::string(47, ' '));
  EXPECT_EQ(FormatBulletinLine(std::string(60, 'x'), 1, true), std::string(60, 'x') + kV);
  EXPECT_EQ(FormatBulletinLine(kV, 2, true), "\x1b[37;42;1m" + Closed(kV) + "\x1b[00;40m");
}

TEST(StatisticsBulletin, BulletinInMissingDirectoryIsAFatalFileError) {
  BulletinFixture f;
  f.WriteAndOpenFiles({MakeUser("Ann Lee")});
  const std::string base = f.dir.File("missing/bull");
  try {
    WriteStatisticsBulletin(f.P(), base);
    FAIL() << "the bulletin was written";
  } catch (const FatalFileError& error) {
    EXPECT_EQ(error.error, ENOENT);
    EXPECT_EQ(error.path, base + ".BBS");
  }
  // The file is announced only once it has been created, so no Creating line appears.
  EXPECT_EQ(ConsoleLines(f), std::vector<std::string>{"Reading TBUSERS.DAT"});
}

}  // namespace
}  // namespace tb::test
