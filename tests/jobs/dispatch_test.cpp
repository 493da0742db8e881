/*
 * Feeds command lines to DispatchCommandLine and checks which job is called with which values, or
 * which usage text is printed. Dispatch swaps the three job callbacks for recorders and catches
 * the end of the program as an exit code: 0 after a job, 1 after a usage text, -1 when the
 * dispatch returns because it found no switch. The table kCases covers the parsing, and separate
 * tests compare the full usage texts, the functions bound by RegisterJobs and the path cutting of
 * SplitJobPath.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/program.h"
#include "jobs/dispatch.h"
#include "jobs/jobs.h"
#include "job_test_support.h"

namespace tb::test {
namespace {

// What the dispatch asked for: which job with which values.
struct JobCall {
  char job = 0;  // 'S', 'N' or 'C'
  std::string path;
  int number = 0;
  // All three fields count, so a value that a job does not use has to stay empty or 0.
  bool operator==(const JobCall&) const = default;
};

struct DispatchRun {
  std::vector<JobCall> calls;
  int exitCode = 0;  // -1: the dispatch returned
  std::vector<std::string> lines;
};

DispatchRun Dispatch(const std::vector<std::string>& arguments) {
  ProgramFixture f(arguments);
  DispatchRun run;
  // The recorders stand in for the jobs, so the parsed values can be checked without running one.
  // They have to be set before the dispatch runs, because it calls whatever these members hold.
  f.P().switches.statisticsBulletin = [&](Program&, const std::string& base) {
    run.calls.push_back({'S', base, 0});
  };
  f.P().switches.notices = [&](Program&, std::int16_t days, const std::string& directory) {
    run.calls.push_back({'N', directory, days});
  };
  f.P().switches.securityChange = [&](Program&, std::int16_t level) {
    run.calls.push_back({'C', "", level});
  };
  // The recorders simply return, so an exit code of 0 comes from the dispatch, which ends the
  // program after the job.
  run.exitCode = ExitCodeOf([&] { DispatchCommandLine(f.P()); });
  run.lines = ConsoleLines(f);
  return run;
}

// A usage text is told by its first line.
struct Usage {
  explicit Usage(char job) : job(job) {}
  char job;
  std::string FirstLine() const {
    if (job == 'S') return "Statistics bulletin parameter used without";
    if (job == 'N') return "Subscription date notification parameter";
    return "Subscription date expiration parameter";
  }
};

struct Case {
  // The two constructors fill either call or usage, and the test tells the cases apart by whether
  // call is set.
  Case(std::vector<std::string> a, JobCall c, const char* w) : arguments(std::move(a)), call(c), why(w) {}
  Case(std::vector<std::string> a, Usage u, const char* w) : arguments(std::move(a)), usage(u), why(w) {}
  std::vector<std::string> arguments;
  std::optional<JobCall> call;
  std::optional<Usage> usage;  // the usage text and exit code 1
  const char* why;
};

// Days run from 15 to 60 and levels over the signed 16-bit range, checked before the value is
// narrowed: 65566 - 65536 = 30 and 65541 - 65536 = 5 would otherwise pass. $ marks hexadecimal, so
// $1E is 30. A /S path loses its extension and is refused when nothing is left, while a /N
// directory is passed on unchanged and needs 2 characters. The first known switch decides; words
// ahead of it are skipped.
const std::vector<Case> kCases = {
    {{"/s", "/tb/display/bullet1.txt"}, JobCall{'S', "/tb/display/bullet1", 0}, "extension dropped"},
    {{"/S", "BULLETIN12"}, JobCall{'S', "BULLETIN", 0}, "name cut to 8"},
    {{" /S ", "  Display/News.Day.txt "}, JobCall{'S', "Display/News", 0}, "trimmed, case kept"},
    {{"/S", "/very/long_directory.name/x"}, JobCall{'S', "/very/long_directory.name/x", 0},
     "directory part kept whole"},
    {{"/S"}, Usage('S'), "no path"},
    {{"/S", ".txt"}, Usage('S'), "nothing but an extension"},
    {{"/S", "  "}, Usage('S'), "blank path"},
    {{"/N", "30", "/tb/display"}, JobCall{'N', "/tb/display", 30}, "notices"},
    {{"/n", "15", "tb"}, JobCall{'N', "tb", 15}, "lowest days"},
    {{"/N", "60", "tb"}, JobCall{'N', "tb", 60}, "highest days"},
    {{"/N", "$1E", "tb/"}, JobCall{'N', "tb/", 30}, "hexadecimal days"},
    {{"/N", "14", "/tb"}, Usage('N'), "too few days"},
    {{"/N", "61", "/tb"}, Usage('N'), "too many days"},
    {{"/N", "271", "/tb"}, Usage('N'), "far too many days"},
    {{"/N", "65566", "/tb"}, Usage('N'), "days beyond 16 bits are not wrapped to 30"},
    {{"/N", "30x", "/tb"}, Usage('N'), "days not a number"},
    {{"/N", "30", "C"}, Usage('N'), "path under 2 characters"},
    {{"/N", "30", "C:"}, JobCall{'N', "C:", 30}, "2 characters are enough"},
    {{"/N", "30", "/"}, Usage('N'), "the bare root is 1 character"},
    {{"/N", "30", "/srv/bbs/bulletins.d"}, JobCall{'N', "/srv/bbs/bulletins.d", 30},
     "a display directory keeps its whole last part"},
    {{"/N", "30"}, Usage('N'), "no path"},
    {{"/N"}, Usage('N'), "nothing"},
    {{"/C", "5"}, JobCall{'C', "", 5}, "level"},
    {{"/C", "-5"}, JobCall{'C', "", -5}, "negative level"},
    {{"/c", " 7"}, JobCall{'C', "", 7}, "leading blanks"},
    {{"/C", "-32768"}, JobCall{'C', "", -32768}, "lowest 16-bit level"},
    {{"/C", "32767"}, JobCall{'C', "", 32767}, "highest 16-bit level"},
    {{"/C", "32768"}, Usage('C'), "beyond 16 bits"},
    {{"/C", "65541"}, Usage('C'), "not wrapped to 5"},
    {{"/C", "five"}, Usage('C'), "not a number"},
    {{"/C", ""}, Usage('C'), "empty"},
    {{"/C"}, Usage('C'), "no level"},
    {{"XYZ", "/C", "5"}, JobCall{'C', "", 5}, "words before the switch are skipped"},
    {{"/C", "5", "/S", "X"}, JobCall{'C', "", 5}, "only the first switch counts"},
    {{"/X", "/N", "20", "dir"}, JobCall{'N', "dir", 20}, "an unknown switch is skipped"},
};

TEST(Dispatch, ChoosesTheJobOrTheUsageText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    DispatchRun run = Dispatch(c.arguments);
    if (c.call) {
      EXPECT_EQ(run.exitCode, 0);
      // ASSERT stops the test here, since the next line indexes the list.
      ASSERT_EQ(run.calls.size(), 1u);
      EXPECT_EQ(run.calls[0], *c.call);
      EXPECT_TRUE(run.lines.empty());
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(run.calls.empty());
      ASSERT_FALSE(run.lines.empty());
      EXPECT_EQ(run.lines[0], c.usage->FirstLine());
    }
  }
}

// Without a slash S is an ordinary word, and a dash does not make -C a switch. The -1 shows that
// the dispatch came back to its caller instead of ending the program.
TEST(Dispatch, ReturnsWhenNoArgumentIsASwitch) {
  DispatchRun run = Dispatch({"XYZ", "S", "-C"});
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_TRUE(run.calls.empty());
  EXPECT_TRUE(run.lines.empty());
}

TEST(Dispatch, UsageTexts) {
  EXPECT_EQ(Dispatch({"/S"}).lines, (std::vector<std::string>{
                                        "Statistics bulletin parameter used without",
                                        "specifying a path and file name!",
                                        "",
                                        "SAMPLE USAGE:",
                                        "C>TBUSERS /S C:\\TB\\DISPLAY\\BULLET1",
                                    }));
  // A number out of range, as 14 is here, gets the text that also covers a missing number or path,
  // so the wording names each of these mistakes.
  EXPECT_EQ(Dispatch({"/N", "14", "/tb"}).lines,
            (std::vector<std::string>{
                "Subscription date notification parameter",
                "used without specifying an appropriate",
                "number of days, without specifying any",
                "number of days or without specifying your",
                "display path!",
                "",
                "SAMPLE USAGE:",
                "C>TBUSERS /N 30 C:\\TB\\DISPLAY",
                "Refer to TBUSERS documentation for additional help!",
            }));
  EXPECT_EQ(Dispatch({"/C", "five"}).lines, (std::vector<std::string>{
                                                "Subscription date expiration parameter",
                                                "used without specifying an appropriate",
                                                "security level!",
                                                "",
                                                "SAMPLE USAGE:",
                                                "C>TBUSERS /C 5",
                                                "Refer to TBUSERS documentation for additional help!",
                                            }));
}

TEST(Dispatch, RegisterJobsBindsEverySwitch) {
  ProgramFixture f;
  RegisterJobs(f.P());
  using Bulletin = void (*)(Program&, const std::string&);
  using Notices = void (*)(Program&, std::int16_t, const std::string&);
  using Security = void (*)(Program&, std::int16_t);
  // target returns a pointer only when the stored callable has exactly the type asked for. Binding
  // a lambda around the job would therefore give null here, even if it did the same work.
  const auto* bulletin = f.P().switches.statisticsBulletin.target<Bulletin>();
  const auto* notices = f.P().switches.notices.target<Notices>();
  const auto* security = f.P().switches.securityChange.target<Security>();
  ASSERT_TRUE(bulletin && notices && security);
  EXPECT_EQ(*bulletin, &WriteStatisticsBulletin);
  EXPECT_EQ(*notices, &WriteSubscriptionNotices);
  EXPECT_EQ(*security, &ChangeExpiredSecurity);
}

// Only the part after the last slash is cut, so the dots in a.b/c.d stay. The last case has no
// slash, and its result is simply the first 8 characters.
TEST(SplitJobPath, KeepsTheDirectoryAndCutsTheName) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"bullet1.txt", "bullet1"},
      {"BULLETIN12", "BULLETIN"},
      {"a.b/c.d/name.ext", "a.b/c.d/name"},
      {"dir/", "dir/"},
      {"/", "/"},
      {"", ""},
      {"../news", "../news"},
      {"dir/.hidden", "dir/"},
      {"C:\\TB\\BULLET1", "C:\\TB\\BU"},  // a backslash is a character of the name here
  };
  for (const auto& c : cases) EXPECT_EQ(SplitJobPath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tb::test
