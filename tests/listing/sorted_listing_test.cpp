#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/program_end.h"
#include "editor/editor.h"
#include "listing/listing.h"
#include "listing/listing_entry.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::MakeUser;

constexpr int kAltF1 = 104;

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string EmptyLines(int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += "\r\n";
  return lines;
}

// The printed page header as a printer that is always ready gets it (the fake clock's 06-30-90).
std::string PageHeader(int page) {
  const std::string title = "TAMBRELL Bulletin Board System";
  return (page > 1 ? EmptyLines(5) : "") + title + std::string(title.size(), '\b') +
         std::string(title.size(), '_') + "\r\n\r\nUsers' File Records\r\n06-30-90\r\nPage No. " +
         std::to_string(page) + "\r\n\r\n";
}

class SortedListingTest : public ::testing::Test {
 protected:
  test::ProgramFixture f;
  Program& p = f.P();
  Editor e{p};
  std::vector<UserRecord> users;

  void Users(const std::vector<std::string>& names) {
    users.clear();
    for (const std::string& name : names) users.push_back(MakeUser(name));
    f.WriteAndOpenFiles(users);
    RegisterListingCommands(e);
    p.console.ClearWindow();
  }

  // Alt+F1 confirmed with Y; the output key and the closing key come as the sysop types them,
  // after the keyboard was flushed.
  void AltF1(const std::string& choice, const std::string& closingKey = " ") {
    f.backend.Type("Y");
    f.backend.Later(choice);
    if (!closingKey.empty()) f.backend.Later(closingKey);
    e.commands.extended[kAltF1](e);
  }

  std::string Listing() const { return Text(test::ReadFileBytes(f.dir.File("TBUSERS.TXT"))); }

  // The entries of these record indexes, in this order.
  std::string Entries(const std::vector<std::int32_t>& indexes, int firstNumber = 1) const {
    std::string text;
    int n = firstNumber;
    for (const std::int32_t index : indexes) text += FormatListingEntry(n++, index, users[static_cast<std::size_t>(index)]).text;
    return text;
  }

  std::string PresentedRow(int row, int from, int to) const {
    std::string text;
    for (int column = from; column <= to; ++column) {
      text.push_back(static_cast<char>(f.backend.LastPresented().At(column, row).character));
    }
    return text;
  }
};

TEST_F(SortedListingTest, DiskListingIsInLastNameOrderAndTheOwnersOnly) {
  Users({"JOHN SMITH", "ANN SMITH", "zed smith", "SYSOP", "MARY ANN LEE"});
  const std::string screenBefore = f.Row(10);
  AltF1("d");
  // SYSOP's key starts with ", ", lower case sorts after upper case, and ANN before JOHN.
  EXPECT_EQ(Listing(), Entries({3, 4, 1, 0, 2}));
  struct stat st {};
  ASSERT_EQ(lstat(f.dir.File("TBUSERS.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The pop-up as the closing key found it, then the screen below it restored.
  EXPECT_EQ(PresentedRow(14, 19, 37), "[ Sort Users File ]");
  EXPECT_EQ(PresentedRow(16, 20, 60), "Reading TBUSERS.PTR...                   ");
  EXPECT_EQ(PresentedRow(17, 18, 60), "  Sorting names, please stand by...        ");
  EXPECT_EQ(PresentedRow(18, 18, 40), "  Writing Record: 5    ");
  EXPECT_EQ(PresentedRow(19, 18, 40), "  Created TBUSERS.TXT  ");
  EXPECT_EQ(PresentedRow(21, 18, 60), "  Please your favorite key to continue...  ");
  EXPECT_EQ(f.Row(10), screenBefore);
  EXPECT_EQ(f.backend.KeysLeft(), 0u);
  // The last listed record is the current one now.
  EXPECT_EQ(p.recordBuffer.userName.Text(), "zed smith");
}

// A restore or another editor's F9 appends a user after a first listing: the next listing has
// that user too.
TEST_F(SortedListingTest, ListingHoldsAUserAnotherProgramAppendedSinceTheLastOne) {
  Users({"JOHN SMITH", "ANN SMITH"});
  AltF1("D");
  ASSERT_EQ(Listing(), Entries({1, 0}));
  users.push_back(MakeUser("ZOE ADAMS"));
  test::AppendUserBehind(p, users.back());
  AltF1("D");
  EXPECT_EQ(Listing(), Entries({2, 1, 0}));
}

TEST_F(SortedListingTest, EmptyPointerFileGivesAnEmptyListing) {
  Users({});
  AltF1("D");
  EXPECT_TRUE(test::FileExists(f.dir.File("TBUSERS.TXT")));
  EXPECT_EQ(Listing(), "");
  EXPECT_EQ(PresentedRow(18, 18, 60), "  Writing Record:  Created TBUSERS.TXT     ");
}

TEST_F(SortedListingTest, PrintedPagesHoldFiveEntriesAndEndWithEmptyLines) {
  for (const int count : {0, 1, 5, 7}) {
    SCOPED_TRACE(count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("USER " + std::string(1, static_cast<char>('A' + i)));
    test::ProgramFixture g;
    std::vector<UserRecord> records;
    for (const std::string& name : names) records.push_back(MakeUser(name));
    g.WriteAndOpenFiles(records);
    Editor editor(g.P());
    RegisterListingCommands(editor);
    g.P().console.ClearWindow();
    g.backend.Type("Y");
    g.backend.Later("p");
    g.backend.Later(" ");
    editor.commands.extended[kAltF1](editor);

    std::string expected = PageHeader(1);
    int lines = 5;
    for (int i = 0; i < count; ++i) {
      expected += FormatListingEntry(i + 1, i, records[static_cast<std::size_t>(i)]).text;
      lines += 10;
      if (lines >= 55) {
        lines = 5;
        expected += PageHeader(2);
      }
    }
    expected += EmptyLines(60 - lines);
    EXPECT_EQ(g.printer.output, expected);
    EXPECT_EQ(g.printer.closes, 1);
    EXPECT_FALSE(test::FileExists(g.dir.File("TBUSERS.TXT")));
  }
}

TEST_F(SortedListingTest, PrinterPagesOfTheEdgeCasesByTheirLineCounts) {
  // The figures themselves: 55 closing lines after a header alone, a header for page 2 right
  // after the fifth entry, 35 after two entries.
  const auto lineCount = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    return n;
  };
  Users({"A A", "B B", "C C", "D D", "E E", "F F", "G G"});
  AltF1("P");
  const std::string& out = f.printer.output;
  const std::size_t page2 = out.find("Page No. 2");
  ASSERT_NE(page2, std::string::npos);
  EXPECT_EQ(lineCount(out.substr(0, page2)), 6u + 5 * 11 + 5 + 4);
  EXPECT_TRUE(out.ends_with(FormatListingEntry(7, 6, users[6]).text + EmptyLines(35)));
  EXPECT_EQ(lineCount(out), 6u + 55 + 5 + 6 + 22 + 35);
}

TEST_F(SortedListingTest, QuitKeysInEitherCaseChangeNothing) {
  for (const std::string keys : {"q", "Q", "\x1b", "x7Q"}) {
    test::ProgramFixture g;
    g.WriteAndOpenFiles({MakeUser("JOHN SMITH")});
    test::WriteFileBytes(g.dir.File("TBUSERS.TXT"), {'o', 'l', 'd'});
    Editor editor(g.P());
    RegisterListingCommands(editor);
    g.backend.Type("Y");
    g.backend.Later(keys);
    editor.commands.extended[kAltF1](editor);
    EXPECT_EQ(Text(test::ReadFileBytes(g.dir.File("TBUSERS.TXT"))), "old") << keys;
    EXPECT_EQ(g.printer.output, "");
    EXPECT_EQ(g.backend.KeysLeft(), 0u);
  }
}

TEST_F(SortedListingTest, PrinterThatDoesNotAnswerWithinOneSecondIsRefused) {
  Users({"JOHN SMITH"});
  test::WriteFileBytes(f.dir.File("TBUSERS.TXT"), {'o', 'l', 'd'});
  f.printer.status = host::kPrinterNotReadyStatus;
  AltF1("P");
  EXPECT_GE(f.clock.monotonicMs, 1000);
  EXPECT_LT(f.clock.monotonicMs, 1200);
  EXPECT_EQ(PresentedRow(17, 20, 45), "[ Printer Not Responding ]");
  EXPECT_EQ(PresentedRow(19, 21, 57), "Printer is not responding - Aborting!");
  EXPECT_EQ(PresentedRow(21, 19, 56), "  Press your favorite key to continue ");
  EXPECT_EQ(f.AttributeAt(30, 19) >> 4, 0);  // the pop-up is gone
  EXPECT_EQ(f.printer.output, "");
  EXPECT_EQ(Listing(), "old");  // the printer leaves TBUSERS.TXT alone
}

TEST_F(SortedListingTest, DiskNeedsFiveHundredFiftyBytesPerUserCountedIn64Bits) {
  struct Case {
    std::int64_t free;
    bool listed;
  };
  const Case cases[] = {
      {2 * 550 - 1, false},
      {2 * 550, true},
      // A signed 32-bit figure of this is 100, which would refuse the listing.
      {(std::int64_t{1} << 32) + 100, true},
      {-1, false},  // the free space cannot be told
  };
  Users({"JOHN SMITH", "ANN SMITH"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    test::WriteFileBytes(f.dir.File("TBUSERS.TXT"), {'o', 'l', 'd'});
    f.fs.freeBytes = c.free;
    AltF1("D");
    if (c.listed) {
      EXPECT_EQ(Listing(), Entries({1, 0}));
    } else {
      EXPECT_FALSE(test::FileExists(f.dir.File("TBUSERS.TXT")));  // deleted before the test
      EXPECT_EQ(PresentedRow(17, 19, 45), "[ Insufficient Disk Space ]");
      EXPECT_EQ(PresentedRow(19, 20, 57), "Insufficient disk space to write file!");
      EXPECT_EQ(PresentedRow(21, 18, 56), "   Press your favorite key to continue ");
    }
    EXPECT_EQ(f.backend.KeysLeft(), 0u);
  }
}

TEST_F(SortedListingTest, EscWhileNamesAreReadEndsAtOnceAndOtherKeysAreSwallowed) {
  Users({"JOHN SMITH", "ANN SMITH"});
  // Esc arrives with the output key: the first look at the keyboard finds it.
  AltF1("D\x1b", "");
  EXPECT_FALSE(test::FileExists(f.dir.File("TBUSERS.TXT")));
  EXPECT_EQ(f.backend.KeysLeft(), 0u);  // no closing key was waited for
  EXPECT_EQ(f.AttributeAt(30, 16) >> 4, 0);

  // On the printer the job the output test began is ended all the same.
  AltF1("P\x1b", "");
  EXPECT_EQ(f.printer.closes, 1);
  EXPECT_EQ(f.printer.output, "");

  // Any other key is read and thrown away, and the listing goes on.
  AltF1("Dx");
  EXPECT_EQ(Listing(), Entries({1, 0}));
  EXPECT_EQ(f.backend.KeysLeft(), 0u);
}

TEST_F(SortedListingTest, EscBetweenTwoPrintedEntriesStopsBeforeTheNextOne) {
  Users({"A A", "B B", "C C"});
  // Esc is pressed while the first entry's last piece goes out (header 9 writes, entry 19).
  f.printer.afterWrite = [this] {
    if (f.printer.writes == 9 + 19) f.backend.Type("\x1b");
  };
  AltF1("P", "");
  EXPECT_EQ(f.printer.output, PageHeader(1) + Entries({0}));  // no closing lines either
  EXPECT_EQ(f.printer.closes, 1);
  EXPECT_EQ(f.backend.KeysLeft(), 0u);
}

TEST_F(SortedListingTest, PrinterOffLineInAnEntryEndsTheListingWithoutClosingLines) {
  Users({"A A", "B B", "C C"});
  // The header takes 9 writes, the first entry 19; the second stops after its first 5 pieces.
  f.printer.writesBeforeOffLine = 9 + 19 + 5;
  AltF1("P", "");
  EXPECT_EQ(f.printer.output, PageHeader(1) + Entries({0}) + std::string(37, '>') + std::string(37, '<') +
                                  "\r\n\r\nCALLER NO. 0002 ... RECORD NO. 1\r\n");
  EXPECT_EQ(f.printer.closes, 1);
  EXPECT_EQ(f.backend.KeysLeft(), 0u);
}

TEST_F(SortedListingTest, FailedPrintJobIsSaidOnTheStatusLine) {
  Users({"JOHN SMITH"});
  f.printer.closeFailure = "print command exit code 3";
  AltF1("P", "");
  EXPECT_EQ(f.Row(24).find("Printer failed: print command exit code 3"), 18u);
  EXPECT_EQ(f.backend.Bells(), 1);
  EXPECT_EQ(f.backend.KeysLeft(), 0u);  // no closing prompt: the listing did not succeed
}

TEST_F(SortedListingTest, ListingNeverWritesThroughALinkUnderItsName) {
  Users({"JOHN SMITH"});
  const std::string victim = f.dir.File("victim.txt");
  test::WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(victim.c_str(), f.dir.File("TBUSERS.TXT").c_str()), 0);
  AltF1("D");
  EXPECT_EQ(Text(test::ReadFileBytes(victim)), "keep");
  struct stat st {};
  ASSERT_EQ(lstat(f.dir.File("TBUSERS.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Listing(), Entries({0}));
}

TEST_F(SortedListingTest, WriteErrorOnTheListingIsAFatalFileError) {
  Users({"JOHN SMITH"});
  f.fs.failWritesOn = "TBUSERS.TXT";
  f.backend.Type("Y");
  f.backend.Later("D");
  try {
    e.commands.extended[kAltF1](e);
    FAIL() << "the listing ended normally";
  } catch (const FatalFileError& error) {
    EXPECT_EQ(error.error, ENOSPC);
  }
}

}  // namespace
}  // namespace tb
