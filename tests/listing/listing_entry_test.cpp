/*
 * Pins down the text of one user's listing entry and the way it goes to the printer.
 * FormatListingEntry builds the whole text and offers it as 19 pieces; PrintListingEntry takes an
 * encoded record and sends the same text piece by piece, stopping when the printer no longer
 * answers. The exact columns matter because tb2pcb reads the listing by position.
 */
#include "listing/listing_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_fixture.h"

namespace tb {
namespace {

using test::MakeUser;

// Splits at CR LF and drops the line ends, so "A", CR LF, CR LF gives "A" and an empty line. Text
// without a final CR LF fails the check at the end instead of being lost silently.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(text.substr(from, end - from));
  }
  EXPECT_EQ(from, text.size()) << "text after the last CR LF";
  return lines;
}

// The counters all differ, so two swapped fields would show in the expected text; the negative one
// checks that the sign is written.
UserRecord JohnSmith() {
  UserRecord user = MakeUser("JOHN SMITH", "Des Moines, IA", "FISHBOWL");
  user.timesOn = 42;
  user.uploads = 3;
  user.kUploaded = 1200;
  user.downloads = 17;
  user.kDownloaded = -5;
  return user;
}

UserRecordBytes Bytes(const UserRecord& user) {
  UserRecordBytes bytes;
  EncodeUserRecord(user, bytes.data());
  return bytes;
}

TEST(ListingEntry, WholeEntryForPositionSevenAndIndexTwelve) {
  const std::vector<std::string> expected = {
      std::string(37, '>') + std::string(37, '<'),
      "",
      "CALLER NO. 0007 ... RECORD NO. 12",
      "USER NAME...: SMITH, JOHN                    PHONE NUMBER...: 515-555-0100",
      "ADDRESS.....: Des Moines, IA                 BIRTH DATE.....: 04-12-62",
      "LAST CALL...: 06-29-90 18:30                 ORIGINAL LOG...: 01-15-88",
      "PASSWORD....: FISHBOWL                       TIMES CALLED...: 42",
      "UPLOADS.....: 3                              K UPLOADED.....: 1200",
      "DOWNLOADS...: 17                             K DOWNLOADED...: -5",
      "SECURITY....: 20",
      "",
  };
  const std::vector<std::string> lines = Lines(FormatListingEntry(7, 12, JohnSmith()).text);
  EXPECT_EQ(lines, expected);
  // The columns tb2pcb reads: right labels from 46, right values from 63.
  for (int line = 3; line <= 8; ++line) {
    // Positions here count from 0 while the columns above count from 1: the label starts at 45,
    // its 17 characters end with the blank at 61, and the value starts at 62, which is column 63.
    EXPECT_EQ(lines[line].substr(59, 3), ".: ") << lines[line];
    EXPECT_NE(lines[line][62], ' ') << lines[line];
    EXPECT_EQ(lines[line][44], ' ');
  }
  EXPECT_EQ(lines[0].size(), 74u);
}

TEST(ListingEntry, NumbersAndNamesAtTheirEdges) {
  struct Case {
    std::int32_t n, r;
    std::string name;
    std::string line3, line4Start;
  };
  // The name is split at its first blank: JOHN VAN DYKE becomes "VAN DYKE, JOHN", and SYSOP, with
  // no blank, gets an empty last name before the comma. The caller number is padded with zeros to
  // four digits, the record number is not padded.
  const Case cases[] = {
      {1, 0, "SYSOP", "CALLER NO. 0001 ... RECORD NO. 0", "USER NAME...: , SYSOP "},
      {1200, 1199, "JOHN VAN DYKE", "CALLER NO. 1200 ... RECORD NO. 1199", "USER NAME...: VAN DYKE, JOHN "},
      // Past 16 bits both numbers are written in full.
      {40000, 70000, "zed smith", "CALLER NO. 40000 ... RECORD NO. 70000", "USER NAME...: smith, zed "},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = Lines(FormatListingEntry(c.n, c.r, MakeUser(c.name)).text);
    // Must be an ASSERT, since the lines below index into the vector.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[2], c.line3);
    EXPECT_EQ(lines[3].substr(0, c.line4Start.size()), c.line4Start);
    EXPECT_EQ(lines[3].find("PHONE NUMBER...: "), 45u);
  }
}

// The 14 characters of the label, the comma and blank, and 30 letters make 46, one more than the
// left half's 45. Nothing is cut off; the right half simply starts one place later.
TEST(ListingEntry, ThirtyCharacterNameWithoutBlankMovesThePhoneLabelRightOnItsLineOnly) {
  const std::string name(30, 'X');
  const std::vector<std::string> lines = Lines(FormatListingEntry(1, 0, MakeUser(name)).text);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[3], "USER NAME...: , " + name + "PHONE NUMBER...: 515-555-0100");
  EXPECT_EQ(lines[3].find("PHONE NUMBER"), 46u);  // column 47
  EXPECT_EQ(lines[4].find("BIRTH DATE"), 45u);
}

TEST(ListingEntry, OriginalLogOnAndSecurityLevelAsStored) {
  UserRecord user = MakeUser("ANN SMITH");
  user.originalLogOn.Assign("");
  user.securityLevel = -1;
  std::vector<std::string> lines = Lines(FormatListingEntry(1, 0, user).text);
  // An empty original log-on date is the case that gets a word in its place.
  EXPECT_EQ(lines[5].substr(45), "ORIGINAL LOG...: Unknown");
  EXPECT_EQ(lines[9], "SECURITY....: -1");
  // Text fields are not trimmed, and a value that is no date is written as it is.
  user.originalLogOn.Assign("n/a  ");
  user.password.Assign("  PW  ");
  lines = Lines(FormatListingEntry(1, 0, user).text);
  EXPECT_EQ(lines[5].substr(45), "ORIGINAL LOG...: n/a  ");
  // Label and blank take 14 characters and the stored password 6 with its own blanks; the 21st is
  // the first blank of the column's padding.
  EXPECT_EQ(lines[6].substr(0, 21), "PASSWORD....:   PW   ");
}

// The pieces are the units the printer receives, so their boundaries decide where an interrupted
// entry ends on paper.
TEST(ListingEntry, NineteenPiecesMakeTheWholeTextWithTheirLineEnds) {
  const ListingEntry entry = FormatListingEntry(7, 12, JohnSmith());
  std::string joined;
  std::string endings;
  for (int k = 0; k < ListingEntry::kPieces; ++k) {
    const std::string_view piece = entry.Piece(k);
    joined.append(piece);
    endings.push_back(piece.ends_with("\r\n") ? 'E' : '-');
  }
  EXPECT_EQ(joined, entry.text);
  // The 11 E marks are the entry's 11 lines. The alternating stretch in the middle is the
  // two-column lines, whose left halves carry no line end.
  EXPECT_EQ(endings, "-EE-E-E-E-E-E-E-EEE");
  EXPECT_EQ(entry.Piece(3), "CALLER NO. 0007 ... ");
  // Piece 5 is the left half of the name line, padded to 45 so that the phone label starts in its
  // column.
  EXPECT_EQ(entry.Piece(5).size(), 45u);
}

TEST(PrintListingEntry, PrinterOffLineWhenTheNameLineIsDueLeavesTheCallerLineOnPaper) {
  test::ProgramFixture f;
  const UserRecordBytes john = Bytes(JohnSmith());
  f.printer.writesBeforeOffLine = 5;  // pieces 1-5 go out, then the printer stops answering
  bool abortFlag = false;
  PrintListingEntry(f.P(), 7, 12, john.data(), abortFlag);
  EXPECT_TRUE(abortFlag);
  EXPECT_EQ(f.printer.output, std::string(37, '>') + std::string(37, '<') + "\r\n\r\nCALLER NO. 0007 ... RECORD NO. 12\r\n");
  // The readiness test waited its 5 seconds before giving up.
  EXPECT_GE(f.clock.monotonicMs, 5000);

  // Once set, the flag keeps every further entry off the paper.
  f.printer.writesBeforeOffLine = -1;
  // The printer's limit was lifted just above, so only the flag left set by the first call can
  // hold this entry back.
  PrintListingEntry(f.P(), 8, 13, john.data(), abortFlag);
  EXPECT_EQ(f.printer.writes, 5);
}

TEST(PrintListingEntry, ReadyPrinterGetsTheDiskTextInNineteenWrites) {
  test::ProgramFixture f;
  bool abortFlag = false;
  // The temporary array lives until the end of this statement, so the pointer stays valid for the
  // whole call, but it must not be kept for later use.
  PrintListingEntry(f.P(), 7, 12, Bytes(JohnSmith()).data(), abortFlag);
  EXPECT_FALSE(abortFlag);
  EXPECT_EQ(f.printer.writes, 19);
  // Paper and disk must carry the same text, so a change to the format has to reach both.
  EXPECT_EQ(f.printer.output, FormatListingEntry(7, 12, JohnSmith()).text);
}

}  // namespace
}  // namespace tb
