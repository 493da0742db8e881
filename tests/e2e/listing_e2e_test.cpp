// The sorted listing as a sysop meets it: the real tbusers in a pseudo-terminal, Alt+F1 (as a
// terminal sends it) on demo data, to TBUSERS.TXT and to a printer that is a file or a command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using e2e::SessionOptions;
using test::TempDir;

constexpr const char* kAltF1 = "\x1b[1;3P";
constexpr const char* kShiftF1 = "\x1b[1;2P";

std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

class ListingSession : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<PtySession> session;
  static constexpr int kUsers = 40;

  void StartOnDemo(const std::vector<std::string>& environment = {}, int users = kUsers) {
    ASSERT_EQ(std::system((PtySession::BinaryPath("tb_make_demo") + " --users " + std::to_string(users) +
                           " --seed 7 " + dir.Path() + " >/dev/null").c_str()),
              0);
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    options.environment = environment;
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(session->WaitForText("ENTER COMMAND", 15000)) << session->ScreenText();
  }

  // Whether the listing being made beside TBUSERS.TXT has its first entries on the disk.
  bool ListingBegun() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path(), error)) {
      if (entry.path().filename().string().rfind(".TBUSERS.TXT.new-", 0) == 0 && entry.file_size(error) > 0) {
        return true;
      }
    }
    return false;
  }

  // Alt+F1 (or Shift+F1), confirmed, then the output key.
  void SortAndPrint(const char* key, const std::string& output) {
    session->Send(key);
    ASSERT_TRUE(session->WaitForText("Sort & Print Users File, Correct? [Y/n]")) << session->ScreenText();
    session->Send("y");
    ASSERT_TRUE(session->WaitForText("<P>... Printer   <D>... Disk  <Q>... Quit")) << session->ScreenText();
    session->Send(output);
  }
};

TEST_F(ListingSession, AltF1ThenDWritesTbusersTxt) {
  StartOnDemo();
  SortAndPrint(kAltF1, "D");
  ASSERT_TRUE(session->WaitForText("  Created TBUSERS.TXT", 15000)) << session->ScreenText();
  EXPECT_NE(session->ScreenText().find("  Writing Record: " + std::to_string(kUsers)), std::string::npos)
      << session->ScreenText();
  EXPECT_NE(session->ScreenText().find("  Please your favorite key to continue..."), std::string::npos);
  session->Send(" ");
  ASSERT_TRUE(session->WaitUntil([&] { return session->ScreenText().find("Sort Users File") == std::string::npos; }))
      << session->ScreenText();

  const std::string listing = FileText(dir.File("TBUSERS.TXT"));
  EXPECT_EQ(Count(listing, "\r\n"), 11u * kUsers);
  EXPECT_EQ(Count(listing, "CALLER NO. "), static_cast<std::size_t>(kUsers));
  EXPECT_EQ(listing.find("CALLER NO. 0001 ... RECORD NO. "), 78u);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("TBUSERS.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The editor goes on; Q ends it.
  session->Send("q");
  EXPECT_EQ(session->WaitExit(10000), 0);
}

TEST_F(ListingSession, EscStopsALongListingAtOnceWithWholeEntriesOnly) {
  // A few tenths of a second of writing in a sanitizer build. The editor is caught as the new
  // listing gets its first entries (the screen shows that only at its next update, a tenth of
  // a second later) and held while the Esc is typed, so that the Esc finds the listing running
  // however long a loaded machine keeps this test from looking.
  constexpr int kManyUsers = 100000;
  StartOnDemo({}, kManyUsers);
  SortAndPrint(kAltF1, "D");
  ASSERT_TRUE(session->WaitUntil([&] { return ListingBegun(); }, 30000, 1)) << session->ScreenText();
  session->Signal(SIGSTOP);
  session->Send("\x1b");
  session->Signal(SIGCONT);
  const auto sent = std::chrono::steady_clock::now();
  // The screen alone cannot say that the listing has ended: a fast build writes its first
  // entries before the pop-up is ever shown (the screen is brought up to date a tenth of a
  // second after the last key), so the screen repainted after SIGCONT has no pop-up to lose.
  // The listing has ended, stopped or not, once TBUSERS.TXT is in its place; then the
  // editor's prompt, or the pop-up's "Created" and its wait for a key. Nothing is typed
  // before that: a key right behind the Esc would make one Alt key with it.
  // Generous for a loaded machine: the Esc delay (50 ms) and a look at the keyboard every 4 ms.
  ASSERT_TRUE(session->WaitUntil(
      [&] {
        if (!test::FileExists(dir.File("TBUSERS.TXT"))) return false;
        const std::string screen = session->ScreenText();
        return screen.find("Created TBUSERS.TXT") != std::string::npos ||
               (screen.find("ENTER COMMAND") != std::string::npos && screen.find("Sort Users File") == std::string::npos);
      },
      5000))
      << session->ScreenText();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(3000));
  EXPECT_EQ(session->ScreenText().find("Created TBUSERS.TXT"), std::string::npos) << session->ScreenText();
  session->Send("q");
  EXPECT_EQ(session->WaitExit(10000), 0);
  // Stopped before its end (perhaps while it still gathered the records: no entry at all),
  // with whole entries only.
  const std::string listing = FileText(dir.File("TBUSERS.TXT"));
  const std::size_t listed = Count(listing, "CALLER NO. ");
  EXPECT_LT(listed, static_cast<std::size_t>(kManyUsers));
  EXPECT_EQ(Count(listing, "\r\n"), 11 * listed);
}

TEST_F(ListingSession, ShiftF1ThenPPrintsThePagesIntoThePrinterFile) {
  const std::string printer = dir.File("lpt1.prn");
  StartOnDemo({"TBUSERS_PRINTER=" + printer});
  SortAndPrint(kShiftF1, "p");
  ASSERT_TRUE(session->WaitForText("  Please your favorite key to continue...", 15000)) << session->ScreenText();
  EXPECT_NE(session->ScreenText().find("  Printing Record: " + std::to_string(kUsers)), std::string::npos);
  session->Send(" ");
  // The key closes the pop-up; the keyboard is flushed after it, so Q waits for the prompt.
  ASSERT_TRUE(session->WaitUntil([&] { return session->ScreenText().find("Sort Users File") == std::string::npos; }))
      << session->ScreenText();
  session->Send("q");
  EXPECT_EQ(session->WaitExit(10000), 0);

  const std::string pages = FileText(printer);
  // 40 users: 8 full pages, each followed by the next page's header, then 55 closing lines.
  EXPECT_EQ(Count(pages, "Users' File Records\r\n"), 9u);
  EXPECT_NE(pages.find("Page No. 9\r\n"), std::string::npos);
  EXPECT_EQ(Count(pages, "CALLER NO. "), static_cast<std::size_t>(kUsers));
  std::string closing = "Page No. 9\r\n\r\n";
  for (int i = 0; i < 55; ++i) closing += "\r\n";
  EXPECT_TRUE(pages.ends_with(closing)) << pages.substr(pages.size() - 200);
}

TEST_F(ListingSession, PrintCommandThatFailsIsSaidOnTheStatusLine) {
  const std::string taken = dir.File("taken.prn");
  StartOnDemo({"TBUSERS_PRINTER=|cat > '" + taken + "'; exit 3"});
  SortAndPrint(kAltF1, "P");
  ASSERT_TRUE(session->WaitForText("Printer failed: print command exit code 3", 15000)) << session->ScreenText();
  EXPECT_EQ(session->ScreenText().find("Please your favorite key"), std::string::npos);
  ASSERT_TRUE(session->WaitForText("ENTER COMMAND", 10000)) << session->ScreenText();
  EXPECT_EQ(Count(FileText(taken), "CALLER NO. "), static_cast<std::size_t>(kUsers));
  session->Send("q");
  EXPECT_EQ(session->WaitExit(10000), 0);
}

// A print command that never reads (a spooler on a hung network) and more users than a pipe
// holds: once the pipe is full the job fails within the printer's limit, row 24 says so, and
// the editor answers keys again.
TEST_F(ListingSession, PrintCommandThatNeverReadsFailsWithinItsLimitAndTheEditorGoesOn) {
  StartOnDemo({"TBUSERS_PRINTER=|sleep 1000"}, 300);
  SortAndPrint(kShiftF1, "p");
  const auto start = std::chrono::steady_clock::now();
  // While it waits for the printer the screen shows how far the listing came.
  EXPECT_TRUE(session->WaitForText("  Printing Record: ", 3000)) << session->ScreenText();
  ASSERT_TRUE(session->WaitUntil(
      [&] {
        return session->RowText(24).find("Printer failed: print command took nothing for 5 seconds") !=
               std::string::npos;
      },
      12000))
      << session->ScreenText();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  EXPECT_EQ(session->ScreenText().find("Please your favorite key"), std::string::npos);
  ASSERT_TRUE(session->WaitForText("ENTER COMMAND", 10000)) << session->ScreenText();
  EXPECT_EQ(session->ScreenText().find("Sort Users File"), std::string::npos);
  session->Send("q");
  EXPECT_EQ(session->WaitExit(10000), 0);
}

// Asked to end while such a command holds the listing: the editor ends at once, and the
// command with it.
TEST_F(ListingSession, TerminationWhileThePrintCommandDoesNotReadEndsBoth) {
  const std::string pidFile = dir.File("command.pid");
  StartOnDemo({"TBUSERS_PRINTER=|echo $$ > '" + pidFile + ".tmp'; mv '" + pidFile + ".tmp' '" + pidFile +
               "'; exec sleep 1000"},
              300);
  SortAndPrint(kShiftF1, "p");
  ASSERT_TRUE(session->WaitUntil([&] { return test::FileExists(pidFile); }, 10000)) << session->ScreenText();
  const std::vector<std::uint8_t> number = test::ReadFileBytes(pidFile);
  const int command = std::stoi(std::string(number.begin(), number.end()));
  session->Settle(500);  // the pipe fills within moments; the listing then waits on it
  EXPECT_FALSE(test::ProcessEnded(command));
  const auto start = std::chrono::steady_clock::now();
  session->Signal(SIGTERM);
  EXPECT_EQ(session->WaitExit(3000), 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(session->WaitUntil([&] { return test::ProcessEnded(command); }, 2000)) << "the print command goes on";
  if (!test::ProcessEnded(command)) kill(command, SIGKILL);
}

}  // namespace
}  // namespace tb
