// The real tbusers from start to end: in a pseudo-terminal for the interactive start-up and
// shutdown, and as a plain process without any terminal for a job run.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "harness/process_run.h"
#include "harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb::test {
namespace {

// Two checks share this text: the closing screen looks for it within row 7, and the job banner
// must match it exactly. The version test has its own "1.2", so a new version number means
// changing both.
constexpr const char* kTitle = "MAINTAIN TAMBRELL BBS USERS FILE - Version 1.2";

std::string Tbusers() { return e2e::PtySession::BinaryPath("tbusers"); }

std::size_t SizeOf(const std::string& path) { return ReadFileBytes(path).size(); }

// Bare names in whatever order the directory iterator gives them. The callers only ask whether the
// list is empty; comparing it with a fixed list would need a sort first.
std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The window size stays at the harness default, so a test that needs another one changes the
// returned options before it opens the session.
e2e::SessionOptions Interactive(const TempDir& dir, std::vector<std::string> extra = {}) {
  e2e::SessionOptions options;
  options.argv = {Tbusers()};
  options.workingDirectory = dir.Path();
  // The first test waits for this same password on the record screen, so the two have to change
  // together.
  options.environment = {"TBUSERS_INITIAL_PASSWORD=GATEKEEPER"};
  options.environment.insert(options.environment.end(), extra.begin(), extra.end());
  return options;
}

// The closing screen as the sysop's terminal keeps it after the program ended.
void ExpectClosingScreen(const e2e::PtySession& session) {
  // Call this after WaitExit, when the screen no longer changes. Rows and columns count from 1,
  // and Cell takes the column first: Cell(16, 7) lies on the title's row.
  EXPECT_NE(session.RowText(7).find(kTitle), std::string::npos) << session.ScreenText();
  EXPECT_NE(session.RowText(13).find("with copies of TAMBRELL earlier than version 2.8."), std::string::npos);
  // Colours are numbered as in PC text attributes, where 1 is blue and 6 is brown; in ANSI order 1
  // would be red and 4 blue.
  EXPECT_EQ(session.Cell(16, 7).background, 1);  // the blue panel
  EXPECT_EQ(session.Cell(16, 7).foreground, 7);
  EXPECT_EQ(session.Cell(3, 5).background, 6);   // on brown
  EXPECT_EQ(session.Cell(76, 7).background, 0);  // with its shadow
  // The shell's prompt comes next, below the panel.
  EXPECT_EQ(session.CursorRow(), 24);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
}

// Each answer is sent only after its question is on the screen, and ASSERT stops the test at the
// first one missing, so no key reaches a question it was not meant for. Both "y" and "Y" must
// count as yes.
TEST(StartUpInATerminal, EmptyDirectoryAnsweredYesThreeTimesShowsTheRecordScreen) {
  TempDir dir;
  e2e::PtySession session(Interactive(dir));
  ASSERT_TRUE(session.WaitForText("TBUSERS.DAT not found!")) << session.ScreenText();
  ASSERT_TRUE(session.WaitForText("Do you wish to create one? [y/N]"));
  session.Send("y");
  // From here on the file name is what is waited for: the question has the same words each time,
  // and the earlier one might still be on the screen.
  ASSERT_TRUE(session.WaitForText("TBUSERS.PTR not found!")) << session.ScreenText();
  session.Send("Y");
  ASSERT_TRUE(session.WaitForText("TBUSERS.MSG not found!")) << session.ScreenText();
  session.Send("Y");
  ASSERT_TRUE(session.WaitForText("User Name:")) << session.ScreenText();
  ASSERT_TRUE(session.WaitForText("Not Configured")) << session.ScreenText();
  EXPECT_TRUE(session.WaitForText("GATEKEEPER")) << session.ScreenText();
  EXPECT_TRUE(session.WaitForText("ENTER COMMAND")) << session.ScreenText();

  // Checked before Q is sent, so the files must already be on disk while the editor runs, each
  // holding exactly one record.
  EXPECT_EQ(SizeOf(dir.File("TBUSERS.DAT")), kUserRecordSize);
  EXPECT_EQ(SizeOf(dir.File("TBUSERS.PTR")), kPointerRecordSize);
  EXPECT_EQ(SizeOf(dir.File("TBUSERS.MSG")), kLastMessageRecordSize);

  session.Send("Q");
  EXPECT_EQ(session.WaitExit(), 0);
  ExpectClosingScreen(session);
}

TEST(StartUpInATerminal, NoAtTheFirstQuestionEndsWithCodeOneOnTheClosingScreen) {
  TempDir dir;
  e2e::PtySession session(Interactive(dir));
  ASSERT_TRUE(session.WaitForText("Do you wish to create one? [y/N]")) << session.ScreenText();
  session.Send("n");
  // Declining gives 1 where leaving the editor with Q gives 0, yet both end on the same closing
  // screen.
  EXPECT_EQ(session.WaitExit(), 1);
  ExpectClosingScreen(session);
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(StartUpInATerminal, ATerminalSmallerThan80By25IsRefusedBeforeAnyFileIsTouched) {
  TempDir dir;
  e2e::SessionOptions options = Interactive(dir);
  options.columns = 70;
  e2e::PtySession session(options);
  // No key is sent, so a program that stopped to ask something would not end by itself here.
  EXPECT_EQ(session.WaitExit(), 1);
  // One line that says why, and no question.
  EXPECT_NE(session.ScreenText().find("80"), std::string::npos) << session.ScreenText();
  // The directory is empty, so a program that had looked for its files would have reported one as
  // not found.
  EXPECT_EQ(session.ScreenText().find("not found"), std::string::npos) << session.ScreenText();
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
  EXPECT_TRUE(e2e::SameTerminalMode(session.TerminalSettings(), session.InitialSettings()));
}

TEST(StartUpInATerminal, SigtermInTheEditorRunsTheExitHandlerAndRestoresTheTerminal) {
  TempDir dir;
  // With the data files made beforehand, start-up has nothing to ask and goes straight to the
  // editor.
  ASSERT_EQ(std::system((e2e::PtySession::BinaryPath("tb_make_demo") + " --users 20 --seed 3 " + dir.Path() +
                         " >/dev/null").c_str()),
            0);
  e2e::PtySession session(Interactive(dir));
  ASSERT_TRUE(session.WaitForText("ENTER COMMAND")) << session.ScreenText();
  ASSERT_TRUE(session.WaitForText("Sysop Tambrell")) << session.ScreenText();
  // Ctrl-C is no way out of the editor.
  session.Send("\x03");
  // Gives the program time to read the Ctrl-C; without the wait, Running could be true merely
  // because the key had not arrived yet.
  session.Settle(300);
  ASSERT_TRUE(session.Running());
  session.Signal(SIGTERM);
  // SIGTERM is 15, so the expected code is 143. The closing screen checked next shows that the
  // program drew its ending and did not just die.
  EXPECT_EQ(session.WaitExit(), 128 + SIGTERM);
  ExpectClosingScreen(session);
}

using e2e::ProcessResult;

// A job as cron starts it: no terminal, no TERM, standard input /dev/null.
ProcessResult RunWithoutTerminal(const std::string& directory, const std::vector<std::string>& arguments) {
  e2e::ProcessOptions options;
  options.argv = {Tbusers()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.workingDirectory = directory;
  // Only what a sanitizer build needs; no TERM, no HOME, no terminal settings.
  options.inheritEnvironment = false;
  // With nothing inherited, this list is the child's whole environment, apart from the sanitizer
  // options added below.
  options.environment = {"PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    // A variable that is not set is left out: getenv then returns null, which must not be added to
    // a string.
    if (const char* value = std::getenv(name)) options.environment.push_back(std::string(name) + "=" + value);
  }
  // Not a recursion: this is the harness function of the same name, which takes ProcessOptions.
  return e2e::RunWithoutTerminal(options);
}

// Escape starts the terminal's control sequences, which have no place in a job's log. The bell in
// the banner for a bad switch is a different byte and would not count.
bool HasEscape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

TEST(JobWithoutTerminal, ArgumentsWithoutASwitchWriteTheBannerAndEndWithCodeTwo) {
  TempDir dir;
  ASSERT_EQ(std::system((e2e::PtySession::BinaryPath("tb_make_demo") + " --users 5 " + dir.Path() +
                         " >/dev/null").c_str()),
            0);
  // A mistyped switch must stop a "tbusers --chek && tbusers /C 5" chain.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"/X"}, {"--chek"}, {"-x", "5"}}) {
    // Each run must end with 2, which keeps a mistyped command apart from the 1 of a missing user
    // file.
    const ProcessResult r = RunWithoutTerminal(dir.Path(), arguments);
    EXPECT_EQ(r.exitCode, 2) << arguments[0] << r.err;
    // An exact match on standard output: title, blank line, message, bell, newline. Standard error
    // stays empty.
    EXPECT_EQ(r.out, std::string(kTitle) + "\n\nInvalid command line parameter!\a\n") << arguments[0];
    EXPECT_EQ(r.err, "");
  }
  // The cd makes touch create its file in the temporary directory, where the last check looks for
  // it.
  const std::string chain = "cd " + dir.Path() + " && " + Tbusers() + " --chek >/dev/null && touch ran";
  // Compared with 0 only, because system returns a wait status and not the plain exit code: on
  // Linux an exit with 2 comes back as 512.
  EXPECT_NE(std::system(chain.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/ran"));
}

TEST(JobWithoutTerminal, TheSecurityChangeRunsOnDemoData) {
  TempDir dir;
  ASSERT_EQ(std::system((e2e::PtySession::BinaryPath("tb_make_demo") + " --users 200 --seed 5 " + dir.Path() +
                         " >/dev/null").c_str()),
            0);
  // Removed up front so that the last check can tell whether the job created it again. The ASSERT
  // also confirms that the demo data included it.
  ASSERT_EQ(std::remove(dir.File("TBUSERS.MSG").c_str()), 0);  // no job needs it
  const ProcessResult r = RunWithoutTerminal(dir.Path(), {"/C", "5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Reading TBUSERS.DAT..."), std::string::npos) << r.out;
  // This line appears only if the job reports a change, so the demo data made with this seed must
  // hold at least one user whom /C 5 affects.
  EXPECT_NE(r.out.find("Changing security level of "), std::string::npos) << r.out;
  EXPECT_FALSE(HasEscape(r.out));
  EXPECT_TRUE(FileExists(dir.File("TBUSERS.CHG")));
  EXPECT_FALSE(FileExists(dir.File("TBUSERS.MSG")));
}

TEST(JobWithoutTerminal, AMissingUserFileEndsWithCodeOne) {
  TempDir dir;
  const ProcessResult r = RunWithoutTerminal(dir.Path(), {"/C", "5"});
  EXPECT_EQ(r.exitCode, 1);
  // The whole output is this one line: unlike the interactive start, a job must neither ask to
  // create the file nor create it.
  EXPECT_EQ(r.out, "TBUSERS.DAT not found!\n");
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(JobWithoutTerminal, HelpAndVersionAreAnsweredBeforeAnythingElse) {
  TempDir dir;
  const ProcessResult help = RunWithoutTerminal(dir.Path(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("/C"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("TBUSERS_PRINTER"), std::string::npos) << help.out;
  // Settings and terminal facts that the help has to mention; rewording the help means keeping
  // these strings or changing them here.
  for (const char* said : {"80 x 24", "TBUSERS_ESC_DELAY", "TBUSERS_CHARSET", "rxvt"}) {
    EXPECT_NE(help.out.find(said), std::string::npos) << said;
  }
  EXPECT_LE(e2e::LongestLine(help.out), 80u) << "the help fits an 80-column terminal";
  const ProcessResult shortHelp = RunWithoutTerminal(dir.Path(), {"-h"});
  EXPECT_EQ(shortHelp.exitCode, 0);
  EXPECT_EQ(shortHelp.out, help.out);
  const ProcessResult version = RunWithoutTerminal(dir.Path(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("1.2"), std::string::npos) << version.out;
  // The first newline is the last character, so there is exactly one line. Empty output would pass
  // this too, since npos equals size() - 1 when the size is 0; the search for "1.2" above rules
  // that out.
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
  // Neither looked for the data files.
  EXPECT_EQ(help.out.find("not found"), std::string::npos);
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(StartUpWithoutTerminal, TheInteractiveModeNeedsATerminal) {
  TempDir dir;
  // No arguments means the interactive mode. Its refusal goes to standard error and leaves
  // standard output empty, while the job messages above go to standard output.
  const ProcessResult r = RunWithoutTerminal(dir.Path(), {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  // Relies on the check for empty text before it, as an empty string would satisfy this comparison
  // as well.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

}  // namespace
}  // namespace tb::test
