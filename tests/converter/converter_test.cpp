#include "converter/converter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "converter/listing_text.h"
#include "converter/pcb_user_record.h"
#include "host/cp437.h"
#include "support/program_fixture.h"
#include "support/test_file_system.h"

namespace tb::converter {
namespace {

using test::ListedUser;
using test::ListingText;

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ConverterRun : public ::testing::Test {
 protected:
  std::string In() const { return dir.File("TBUSERS.TXT"); }
  std::string Out() const { return dir.File("USERS"); }
  std::string Partial() const { return dir.File("USERS.partial"); }
  void WriteInput(const std::string& text) {
    test::WriteFileBytes(In(), std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  int RunOnTerminal(const std::vector<std::string>& arguments) {
    return RunConverter(arguments, fs, terminal, [this](std::string_view s) { errors += s; });
  }
  int RunPlain(const std::vector<std::string>& arguments) {
    return RunConverter(arguments, fs, plain, [this](std::string_view s) { errors += s; });
  }
  // Screen row as UTF-8, trailing blanks dropped.
  std::string Row(int row) const {
    std::string cp437;
    for (int column = 1; column <= host::kScreenColumns; ++column) {
      cp437 += static_cast<char>(terminal.Grid().At(column, row).character);
    }
    cp437.erase(cp437.find_last_not_of(' ') + 1);
    return host::Cp437ToUtf8(cp437);
  }
  // Rows first to last as one text, so that a line the screen wrapped reads whole.
  std::string Rows(int first, int last) const {
    std::string text;
    for (int row = first; row <= last; ++row) {
      for (int column = 1; column <= host::kScreenColumns; ++column) {
        text += static_cast<char>(terminal.Grid().At(column, row).character);
      }
    }
    return text;
  }
  int Colour(int column, int row) const { return terminal.Grid().At(column, row).attribute & 0x0F; }
  // Names in the directory other than the listing, the output and what a stopped run keeps:
  // temporaries left behind.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = e.path().filename().string();
      if (name != "TBUSERS.TXT" && name != "USERS" && name != "USERS.partial") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir;
  test::TestFileSystem fs;
  TerminalScreen terminal{[](std::string_view) {}};
  std::string plainOutput;
  PlainScreen plain{[this](std::string_view s) { plainOutput += s; }};
  std::string errors;
};

TEST_F(ConverterRun, AMissingNameShowsTheSyntaxScreenAndCreatesNothing) {
  const std::vector<std::vector<std::string>> cases = {{}, {Out()}, {In(), ""}};
  for (const auto& arguments : cases) {
    EXPECT_EQ(RunOnTerminal(arguments), kExitUsage);
    EXPECT_EQ(Row(1), "ERROR! You must specify a command line with TB2PCB for it to work properly!");
    EXPECT_EQ(Colour(1, 1), 15);
    EXPECT_EQ(Row(5), "Syntax:");
    EXPECT_EQ(Row(7), "d:\\path\\TB2PCB.EXE d:\\path\\TBUSERS.TXT d:\\path\\USERS.");
    EXPECT_EQ(Colour(1, 7), 11);
    EXPECT_EQ(terminal.Grid().cursorRow, 11);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

TEST_F(ConverterRun, ConvertsEveryEntryAndEndsWithTheFrameAlone) {
  ListedUser sysop;
  sysop.name = "SYSOP";
  sysop.securityLevel = "999";
  WriteInput(ListingText({ListedUser{}, sysop, ListedUser{}}));
  EXPECT_EQ(RunOnTerminal({In(), Out()}), kExitDone);

  const std::string output = Text(test::ReadFileBytes(Out()));
  ASSERT_EQ(output.size(), 3 * kPcbUserRecordSize);
  EXPECT_EQ(output.substr(400, 25), "SYSOP" + std::string(20, ' '));
  EXPECT_EQ(output[400 + 107], 110);
  EXPECT_EQ(Row(1), "          << Tambrell To PCBoard Users File Conversion Utility v1.0 >>");
  std::string doubleLine;
  for (int i = 0; i < 80; ++i) doubleLine += "\u2550";
  EXPECT_EQ(Row(2), doubleLine);
  EXPECT_EQ(Row(11), Row(2));
  EXPECT_EQ(Colour(1, 2), 9);
  for (int row = 3; row <= 10; ++row) EXPECT_EQ(Row(row), "") << row;
  // The count below the frame, and the cursor on a fresh line after it for the prompt.
  EXPECT_EQ(Row(12), "3 users written to " + Out() + ".");
  EXPECT_EQ(Colour(1, 12), 15);
  EXPECT_EQ(terminal.Grid().cursorRow, 13);
  EXPECT_EQ(terminal.Grid().cursorColumn, 1);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(Others().empty());
  struct stat st;
  ASSERT_EQ(stat(Out().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the passwords
}

TEST_F(ConverterRun, PlainLinesShowEachUserWithoutThePassword) {
  WriteInput(ListingText({ListedUser{}}));
  EXPECT_EQ(RunPlain({In(), Out()}), kExitDone);
  EXPECT_NE(plainOutput.find("<< Tambrell To PCBoard Users File Conversion Utility v1.0 >>\n"), std::string::npos);
  EXPECT_NE(plainOutput.find("User Name: JOHN SMITH\n"
                             "Phone #  : 303-555-1212\n"
                             "Address  : DENVER, CO              \n"
                             "Birthday : 01-02-60\n"
                             "Password : (not shown)\n"
                             "Security : 20\n"),
            std::string::npos)
      << plainOutput;
  EXPECT_EQ(plainOutput.find("SECRET"), std::string::npos);
  EXPECT_EQ(plainOutput.find('\x1b'), std::string::npos);
  const std::string last = "\n1 user written to " + Out() + ".\n";
  EXPECT_EQ(plainOutput.rfind(last), plainOutput.size() - last.size()) << plainOutput;
}

// Plain lines carry every byte of a listed value as its glyph, never as a control for the
// reader's terminal, wherever in a text of any length the byte stands.
TEST(PlainScreen, WritesEveryByteAsItsGlyph) {
  std::string out;
  PlainScreen plain([&out](std::string_view s) { out += s; });
  for (const unsigned char odd : {0, 7, 10, 27, 31, 127, 128, 205, 255}) {
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(odd);
        out.clear();
        plain.WriteLine(text);
        plain.Close();
        EXPECT_EQ(out, host::Cp437ToUtf8(text) + "\n") << int{odd} << " at " << at << " of " << length;
      }
    }
  }
}

// An entry cut short shows the values its lines gave.
TEST_F(ConverterRun, AnEntryCutShortShowsTheValuesItsLinesGave) {
  const std::vector<std::string> lines = test::ListingEntryLines(ListedUser{}, 1, 0);
  const std::vector<std::string> shown = {
      "User Name: JOHN SMITH", "Phone #  : 303-555-1212", "Address  : DENVER, CO",
      "Birthday : 01-02-60",   "Password : (not shown)",  "Security : 20"};
  // Lines kept of the entry, and how many of the shown lines they give.
  const std::pair<std::size_t, std::size_t> cases[] = {{3, 0}, {4, 2}, {6, 4}, {7, 5}, {9, 5}};
  for (const auto& [kept, count] : cases) {
    WriteInput(test::JoinLines(std::vector<std::string>(lines.begin(), lines.begin() + kept)));
    plainOutput.clear();
    EXPECT_EQ(RunPlain({In(), Out()}), kExitStopped) << kept;
    std::string plainLines;
    for (std::size_t i = 0; i < count; ++i) {
      std::string line = shown[i];
      if (i == 2) line += std::string(14, ' ');  // the address keeps its columns
      plainLines += line + "\n";
    }
    const std::string frameEnd = "\u2550\n";
    const std::size_t after = plainOutput.rfind(frameEnd) + frameEnd.size();
    EXPECT_EQ(plainOutput.substr(after, plainOutput.find("Conversion stopped", after) - after), plainLines)
        << kept;
  }
}

TEST(PlainScreen, LabelledLinesAreTheirLabelsAndValuesWrittenAndEnded) {
  std::string batched;
  std::string oneByOne;
  PlainScreen a([&batched](std::string_view s) { batched += s; });
  PlainScreen b([&oneByOne](std::string_view s) { oneByOne += s; });
  const std::string odd = "\x01\xcd\x1b[2J\xff";
  const std::string longValue(300, 'v');
  const LabelledValue lines[] = {
      {"User Name: ", "JOHN SMITH"}, {"", odd}, {"Phone #  : ", ""}, {"", ""}, {"x", longValue}};
  for (int round = 0; round < 300; ++round) {  // past a 64 KB piece more than once
    a.Write("open ");
    b.Write("open ");
    a.WriteLabelledLines(lines);
    b.ConverterScreen::WriteLabelledLines(lines);
  }
  a.Close();
  b.Close();
  EXPECT_EQ(batched, oneByOne);
  EXPECT_EQ(batched.substr(0, 27), "open User Name: JOHN SMITH\n");
  EXPECT_NE(batched.find(host::Cp437ToUtf8(odd) + "\n"), std::string::npos);
}

TEST_F(ConverterRun, AnExistingOutputIsReplacedAndKeepsItsMode) {
  WriteInput(ListingText({ListedUser{}}));
  test::WriteFileBytes(Out(), std::vector<std::uint8_t>(1000, 'x'));
  ASSERT_EQ(chmod(Out().c_str(), 0640), 0);
  EXPECT_EQ(RunOnTerminal({In(), Out()}), kExitDone);
  EXPECT_EQ(test::ReadFileBytes(Out()).size(), kPcbUserRecordSize);
  struct stat st;
  ASSERT_EQ(stat(Out().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ConverterRun, ALinkInTheOutputsPlaceIsReplacedNotWrittenThrough) {
  WriteInput(ListingText({ListedUser{}}));
  const std::string victim = dir.File("victim");
  test::WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(victim.c_str(), Out().c_str()), 0);
  EXPECT_EQ(RunOnTerminal({In(), Out()}), kExitDone);
  EXPECT_EQ(Text(test::ReadFileBytes(victim)), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(Out()));
  EXPECT_EQ(test::ReadFileBytes(Out()).size(), kPcbUserRecordSize);
}

TEST_F(ConverterRun, AnEmptyInputDrawsTheFrameAndGivesAnEmptyOutput) {
  WriteInput("");
  EXPECT_EQ(RunOnTerminal({In(), Out()}), kExitDone);
  EXPECT_NE(Row(1).find("Tambrell To PCBoard"), std::string::npos);
  ASSERT_TRUE(std::filesystem::exists(Out()));
  EXPECT_EQ(std::filesystem::file_size(Out()), 0u);
}

// A conversion that ends before the end of the input says why, keeps the old users file as
// it was, leaves the users before the entry it stopped at in USERS.partial, and ends with a
// non-zero code.
TEST_F(ConverterRun, AStoppedConversionKeepsTheOldFileAndLeavesThePartOfIt) {
  ListedUser bad;
  bad.securityLevel = "300";
  const std::string two = ListingText({ListedUser{}, ListedUser{}});
  struct Case {
    std::string input;
    std::string reason;
  };
  const Case cases[] = {
      {ListingText({ListedUser{}, bad, ListedUser{}}), "entry 2 has security level 300, outside 0 to 255."},
      {two.substr(0, two.size() - 60), "ends inside entry 2 (line "},
      {two.substr(0, 700) + "\x1a" + two.substr(700), "ends inside entry 2 (line 15)."},
  };
  const std::vector<std::uint8_t> old(1200, 'o');
  for (const Case& c : cases) {
    WriteInput(c.input);
    test::WriteFileBytes(Out(), old);
    std::filesystem::remove(Partial());
    EXPECT_EQ(RunOnTerminal({In(), Out()}), kExitStopped);
    EXPECT_EQ(test::ReadFileBytes(Out()), old);
    const std::string partial = Text(test::ReadFileBytes(Partial()));
    ASSERT_EQ(partial.size(), kPcbUserRecordSize);
    EXPECT_EQ(partial.substr(0, 25), "JOHN SMITH" + std::string(15, ' '));
    const std::string message = Rows(6, 9);
    EXPECT_EQ(message.find("Conversion stopped: "), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(Row(12), "1 user written to " + Partial() + ".");
    EXPECT_EQ(Row(13), Out() + " was not replaced.");
    EXPECT_EQ(terminal.Grid().cursorRow, 14);
    EXPECT_TRUE(Others().empty());
  }
}

// What a stopped run keeps is never written through a link or put in place of a device or
// a directory; without a place for it the old file still stays.
TEST_F(ConverterRun, ThePartOfAStoppedConversionTakesOnlyAFilesPlace) {
  ListedUser bad;
  bad.securityLevel = "1000";
  WriteInput(ListingText({ListedUser{}, bad}));
  const std::string victim = dir.File("victim");
  test::WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(victim.c_str(), Partial().c_str()), 0);
  EXPECT_EQ(RunPlain({In(), Out()}), kExitStopped);
  EXPECT_EQ(Text(test::ReadFileBytes(victim)), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(Partial()));
  EXPECT_EQ(test::ReadFileBytes(Partial()).size(), kPcbUserRecordSize);

  std::filesystem::remove(Partial());
  std::filesystem::create_directory(Partial());
  plainOutput.clear();
  EXPECT_EQ(RunPlain({In(), Out()}), kExitStopped);
  EXPECT_TRUE(std::filesystem::is_directory(Partial()));
  EXPECT_FALSE(std::filesystem::exists(Out()));
  EXPECT_NE(plainOutput.find("\ncannot write " + Partial() + ": Is a directory.\n" + Out() + " was not replaced.\n"),
            std::string::npos)
      << plainOutput;
  EXPECT_EQ(Others(), std::vector<std::string>{"victim"}) << "a temporary was left";
}

TEST_F(ConverterRun, AFileThatCannotBeOpenedOrCreatedIsReportedAndNothingChanges) {
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("sub"));
  const std::string nullLink = dir.File("null");
  ASSERT_EQ(symlink("/dev/null", nullLink.c_str()), 0);
  WriteInput(ListingText({ListedUser{}}));
  struct Case {
    std::string input;
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {dir.File("missing"), Out(), "tb2pcb: cannot open " + dir.File("missing") + ": No such file or directory\n"},
      {dir.File("fifo"), Out(), "tb2pcb: " + dir.File("fifo") + " is not a regular file\n"},
      {dir.File("sub"), Out(), "tb2pcb: cannot open " + dir.File("sub") + ": Is a directory\n"},
      {In(), dir.File("none/USERS"), "tb2pcb: cannot create " + dir.File("none/USERS") + ": No such file or directory\n"},
      {In(), dir.File("sub"), "tb2pcb: cannot create " + dir.File("sub") + ": Is a directory\n"},
      {In(), nullLink, "tb2pcb: " + nullLink + " is not a regular file\n"},
  };
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_EQ(RunOnTerminal({c.input, c.output}), kExitCannotOpen);
    EXPECT_EQ(errors, c.message);
    EXPECT_EQ(Row(1), "");  // no frame
    EXPECT_FALSE(std::filesystem::exists(Out()));
    EXPECT_TRUE(std::filesystem::is_symlink(nullLink));
  }
  EXPECT_EQ(Others(), (std::vector<std::string>{"fifo", "null", "sub"})) << "a temporary was left";
}

// Whatever the input, the output holds whole records only, no temporary stays behind, and
// the run ends with done or stopped.
TEST_F(ConverterRun, AnyInputGivesWholeRecordsOnly) {
  const std::string listing = ListingText({ListedUser{}, ListedUser{}, ListedUser{}});
  auto replaced = [&listing](const std::string& from, const std::string& to) {
    std::string text = listing;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  std::mt19937 random(7);
  std::string garbage(20000, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  struct Case {
    const char* what;
    std::string input;
    int records;  // -1: any number
    int code;     // -1: done or stopped
  };
  const Case cases[] = {
      {"LF line ends", replaced("\r\n", "\n"), 3, kExitDone},
      {"CR line ends", replaced("\r\n", "\r"), 3, kExitDone},
      {"binary garbage", garbage, -1, -1},
      {"one endless line", std::string(3000000, 'x'), 0, kExitStopped},
      {"lines shifted by one", "extra\r\n" + listing, -1, -1},
      {"1Ah after the last entry", listing + "\x1a", 3, kExitDone},
      // Entries of blank lines are converted as they come (nothing looks at the labels);
      // the blank lines after the last whole one are the end.
      {"only line ends", std::string(5000, '\n'), 5000 / 11, kExitDone},
  };
  for (const Case& c : cases) {
    WriteInput(c.input);
    std::filesystem::remove(Out());
    std::filesystem::remove(Partial());
    const int code = RunOnTerminal({In(), Out()});
    EXPECT_TRUE(code == kExitDone || code == kExitStopped) << c.what;
    // A whole conversion gives the users file, a stopped one only the part.
    EXPECT_EQ(std::filesystem::exists(Out()), code == kExitDone) << c.what;
    EXPECT_EQ(std::filesystem::exists(Partial()), code == kExitStopped) << c.what;
    const std::size_t size = test::ReadFileBytes(code == kExitDone ? Out() : Partial()).size();
    EXPECT_EQ(size % kPcbUserRecordSize, 0u) << c.what;
    if (c.records >= 0) {
      EXPECT_EQ(size, static_cast<std::size_t>(c.records) * kPcbUserRecordSize) << c.what;
    }
    if (c.code >= 0) {
      EXPECT_EQ(code, c.code) << c.what;
    }
    EXPECT_TRUE(Others().empty()) << c.what;
  }
}

// Every file operation of a conversion failed in turn, as a full disk, a failing disk or a
// refused rename does: the old users file stays as it was unless the run converted the whole
// listing, what a stopped run keeps holds whole records only, no temporary is left, and a
// write that a retry got past is no stop.
// A crash of the machine at any moment of a conversion, or once it is done, leaves the old
// output or the whole new one under the output's name.
TEST_F(ConverterRun, ACrashAtAnyMomentLeavesTheOldOutputOrTheWholeNewOne) {
  std::vector<ListedUser> users(50);
  WriteInput(ListingText(users));
  const std::vector<std::uint8_t> old(1200, 'o');
  test::WriteFileBytes(Out(), old);
  fs.WatchForCrashes(dir.Path());
  const test::CrashModel& crashes = *fs.Crashes();
  std::set<test::DiskState> states;
  fs.beforeOperation = [&](test::FileOperation) { states.merge(crashes.CrashStates()); };
  ASSERT_EQ(RunOnTerminal({In(), Out()}), kExitDone);
  fs.beforeOperation = nullptr;
  states.merge(crashes.CrashStates());
  const std::vector<std::uint8_t> complete = test::ReadFileBytes(Out());
  ASSERT_EQ(complete.size(), users.size() * kPcbUserRecordSize);
  for (const test::DiskState& state : states) {
    const auto output = state.find("USERS");
    ASSERT_NE(output, state.end());
    EXPECT_TRUE(output->second == old || output->second == complete) << output->second.size() << " bytes";
  }
  EXPECT_GT(crashes.FilesSynced(), 0);
  EXPECT_GT(states.size(), 1u);
}

TEST_F(ConverterRun, EveryFailurePointKeepsTheOldFileOrWholeRecords) {
  std::vector<ListedUser> users(400);
  WriteInput(ListingText(users));
  const std::vector<std::uint8_t> old(1200, 'o');
  // The last fsync of a run is the directory's, after the rename.
  fs.Fail({});
  ASSERT_EQ(RunOnTerminal({In(), Out()}), kExitDone);
  const int directoryFlush = fs.Count(test::FileOperation::Sync);
  int tried = 0;
  for (const test::FileOperation operation :
       {test::FileOperation::Open, test::FileOperation::Read, test::FileOperation::Write,
        test::FileOperation::Sync, test::FileOperation::Rename, test::FileOperation::Close}) {
    int triedOfKind = 0;
    for (const bool shortWrite : {false, true}) {
      for (int nth = 1;; ++nth) {
        test::WriteFileBytes(Out(), old);
        std::filesystem::remove(Partial());
        fs.Fail({operation, nth, ENOSPC, shortWrite});
        errors.clear();
        const int code = RunOnTerminal({In(), Out()});
        const std::string at = std::string(test::FileOperationName(operation)) + " " + std::to_string(nth) +
                               (shortWrite ? " short" : "");
        if (!fs.FaultHappened()) {
          EXPECT_EQ(code, kExitDone) << at;
          EXPECT_EQ(test::ReadFileBytes(Out()).size(), users.size() * kPcbUserRecordSize) << at;
          break;
        }
        ++tried;
        ++triedOfKind;
        const std::vector<std::uint8_t> now = test::ReadFileBytes(Out());
        if (operation == test::FileOperation::Write) {
          // One refused write: the records are written again one at a time.
          EXPECT_EQ(code, kExitDone) << at;
        }
        if (code == kExitDone) {
          EXPECT_EQ(now.size(), users.size() * kPcbUserRecordSize) << at;
          EXPECT_FALSE(std::filesystem::exists(Partial())) << at;
        } else if (operation == test::FileOperation::Sync && nth == directoryFlush) {
          // The new file is in place but not known to be on the disk: said, not taken back.
          EXPECT_EQ(now.size(), users.size() * kPcbUserRecordSize) << at;
        } else {
          EXPECT_EQ(now, old) << at;
          if (std::filesystem::exists(Partial())) {
            EXPECT_EQ(std::filesystem::file_size(Partial()) % kPcbUserRecordSize, 0u) << at;
          }
        }
        EXPECT_TRUE(Others().empty()) << at;
      }
    }
    // tb2pcb does each kind of operation: a sweep that met none of a kind covered nothing.
    EXPECT_GT(triedOfKind, 0) << test::FileOperationName(operation);
  }
  EXPECT_GT(tried, 6);
  std::printf("failure points tried: %d\n", tried);
}

}  // namespace
}  // namespace tb::converter
