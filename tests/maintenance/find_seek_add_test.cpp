// F7 find, F8 seek and F9 add, as the sysop meets them in the editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dos_codes.h"
#include "core/record_file.h"
#include "maintenance/maintenance_fixture.h"

namespace tb {
namespace {

using test::MakeUser;
using test::RowOf;

class FindSeekAdd : public test::MaintenanceTest {
 protected:
  std::vector<UserRecord> users{MakeUser("Bob Baker"), MakeUser("Joanne Miller"), MakeUser("Ann Lee")};

  // The names offered with "Are you looking for ", in the order the sysop was asked.
  std::vector<std::string> Offers() const {
    std::vector<std::string> offers;
    const std::string lead = "Are you looking for ";
    for (const host::ScreenGrid& screen : log.AtKeys()) {
      const std::string row = RowOf(screen, 24);
      const std::size_t at = row.find(lead);
      const std::size_t end = row.find(", Correct?");
      if (at != std::string::npos && end != std::string::npos) {
        offers.push_back(row.substr(at + lead.size(), end - at - lead.size()));
      }
    }
    return offers;
  }

  bool Asked(const std::string& text) const {
    for (const host::ScreenGrid& screen : log.AtKeys()) {
      if (RowOf(screen, 24).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(FindSeekAdd, FindOffersEveryNameHoldingTheFirstNameInFileOrder) {
  Start(users);
  const auto before = Files();
  // "ann" is a first name: an empty last name searches for Ann, which Joanne Miller holds too.
  Extended(kF7);
  Type("ann\r\ry");
  Type("ny");  // not Joanne Miller; Ann Lee
  // Declining the only offer keeps the record where it is.
  Extended(kF7);
  Type("joanne miller\ry");
  Type("n");
  RunEditor();

  EXPECT_TRUE(Asked("Enter last name:"));
  EXPECT_TRUE(Asked("Ann, Correct? [Y/n]"));
  EXPECT_EQ(Offers(), (std::vector<std::string>{"Joanne Miller", "Ann Lee", "Joanne Miller"}));
  EXPECT_EQ(Header().substr(0, 17), "Record No. 3 of 3");
  EXPECT_EQ(ShownName().substr(0, 7), "Ann Lee");
  EXPECT_EQ(Files(), before);
}

TEST_F(FindSeekAdd, FindWithBlanksOnlyOffersEveryNamedUserAndAnEmptyEntryNever) {
  users.push_back(MakeUser(""));
  users.push_back(MakeUser("Carl Cole"));
  Start(users);
  Extended(kF7);
  Type("   \r\ry");
  Type("nnnn");
  RunEditor();
  EXPECT_EQ(Offers(), (std::vector<std::string>{"Bob Baker", "Joanne Miller", "Ann Lee", "Carl Cole"}));
  EXPECT_EQ(Header().substr(0, 17), "Record No. 1 of 5");
}

// Esc ends a search among many matches at once, back on the record shown before it; a
// search that finds nobody says so with a bell instead of ending without a word.
TEST_F(FindSeekAdd, FindEndsAtEscAndSaysWhenNothingMatches) {
  users.push_back(MakeUser("Annie Hall"));
  Start(users);
  Type("+");
  Extended(kF7);
  Type("ann\r\ry");
  Type("n\x1b");  // not Joanne Miller; Esc at Ann Lee: Annie Hall is never offered
  const int bellsBefore = f.backend.Bells();
  Extended(kF7);
  Type("zed\r\ry");
  RunEditor();

  EXPECT_EQ(Offers(), (std::vector<std::string>{"Joanne Miller", "Ann Lee"}));
  EXPECT_EQ(Header().substr(0, 17), "Record No. 2 of 4");
  EXPECT_EQ(ShownName().substr(0, 13), "Joanne Miller");
  EXPECT_TRUE(EverPresented("No user found for Zed"));
  EXPECT_EQ(f.backend.Bells() - bellsBefore, 1);
}

// A restore or another editor's F9 appends a user while this editor is open: F7 finds that
// user, not only the names TBUSERS.PTR held when it was last read.
TEST_F(FindSeekAdd, FindReachesAUserAnotherProgramAppendedMeanwhile) {
  Start(users);
  Extended(kF7);  // a search that has read TBUSERS.PTR to its end
  Type("bob baker\ry");
  Type("y");
  E().commands.character['Z'] = [](Editor& e) { test::AppendUserBehind(e.program, MakeUser("Zoe Adams")); };
  Type("Z");
  Extended(kF7);
  Type("zoe adams\ry");
  Type("y");
  RunEditor();
  EXPECT_EQ(Offers(), (std::vector<std::string>{"Bob Baker", "Zoe Adams"}));
  EXPECT_EQ(Header().substr(0, 17), "Record No. 4 of 4");
  EXPECT_EQ(ShownName().substr(0, 9), "Zoe Adams");
}

// F8 reaches a record another program appended since the editor last counted the file.
TEST_F(FindSeekAdd, SeekReachesAUserAnotherProgramAppendedMeanwhile) {
  Start(users);
  E().commands.character['Z'] = [](Editor& e) { test::AppendUserBehind(e.program, MakeUser("Zoe Adams")); };
  Type("Z");
  Extended(kF8);
  Type("4\r");
  const int bellsBefore = f.backend.Bells();
  RunEditor();
  EXPECT_EQ(Header().substr(0, 17), "Record No. 4 of 4");
  EXPECT_EQ(ShownName().substr(0, 9), "Zoe Adams");
  EXPECT_EQ(f.backend.Bells(), bellsBefore);
}

// F8 takes as many digits as the record count has (four at the least), so the last record of
// a large file can be reached and a sixth digit is not taken.
TEST_F(FindSeekAdd, SeekTakesAsManyDigitsAsTheRecordCountHas) {
  std::vector<UserRecord> many(10001, MakeUser("Some One"));
  many[9999] = MakeUser("Ten Thousand");
  many[10000] = MakeUser("Last Of All");
  Start(many);
  Extended(kF8);
  Type("100001\r");  // 10000: the sixth digit is not taken
  RunEditor();
  EXPECT_EQ(Header().substr(0, 25), "Record No. 10000 of 10001");
  EXPECT_TRUE(Asked("Seek which record: 10000"));
  EXPECT_FALSE(Asked("Seek which record: 100001"));
}

TEST_F(FindSeekAdd, SeekShowsARecordByNumberAndBeepsForAnyOtherNumber) {
  users.push_back(MakeUser("Dora Dunn"));
  users.push_back(MakeUser("Earl East"));
  Start(users);
  const auto before = Files();
  Extended(kF8);
  Type("4\r");
  for (const char* number : {"0\r", "-2\r", "6\r", "9999\r"}) {
    Extended(kF8);
    Type(number);
  }
  Extended(kF8);
  Type("4\r");  // the current record: nothing happens
  const int bellsBefore = f.backend.Bells();
  RunEditor();

  EXPECT_EQ(f.backend.Bells() - bellsBefore, 4);
  EXPECT_TRUE(Asked("Seek which record:"));
  EXPECT_EQ(Header().substr(0, 17), "Record No. 4 of 5");
  EXPECT_EQ(ShownName().substr(0, 9), "Dora Dunn");
  EXPECT_EQ(P().userFile.Position(), 4);
  EXPECT_EQ(Files(), before);
}

TEST_F(FindSeekAdd, AddCancelledAtAnyQuestionBeforeThePasswordWritesNothing) {
  Start(users);
  const auto before = Files();
  Extended(kF9);
  Type("\r");  // no name
  Extended(kF9);
  Type("   \r");  // blanks only
  Extended(kF9);
  Type("new user\rn");  // not confirmed
  Extended(kF9);
  Type("new user\ry\r");  // no password
  Extended(kF9);
  Type("new user\ry  \r");  // a password of blanks
  Extended(kF9);
  Type("new user\rysecret\rn");  // password not confirmed
  RunEditor();
  EXPECT_TRUE(Asked("Enter password:"));
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Header().substr(0, 17), "Record No. 1 of 3");
  EXPECT_TRUE(P().recordBuffer == users[0]);
}

TEST_F(FindSeekAdd, AddedUserTakesTheAnswersTheDefaultsAndTheRestFromTheRecordOnScreen) {
  users[1].defaultProtocol = 5;
  users[1].reservedD = {0x11, 0x22};
  users[1].reservedA.fill(0x33);
  users[1].reservedE.fill(0x44);
  users[1].deleted = 1;
  users[1].subscriptionDate = test::PackedDate(1, 2, 1990);
  Start(users);
  Type("+");  // Joanne Miller is on the screen
  Extended(kF9);
  Type("mary\rjones\ry");
  Type("blue sky\ry");
  Type("\r");                      // no city
  Type("5155550199y");             // the dashes come by themselves
  Type("010270y");
  Type("\r");                      // security level 10
  RunEditor();

  UserRecord expected = users[1];
  expected.userName = {};
  expected.userName.Assign("Mary Jones");
  expected.password = {};
  expected.password.Assign("Blue Sky");
  expected.cityState = {};
  expected.phoneNumber = {};
  expected.phoneNumber.Assign("515-555-0199");
  expected.birthDate = {};
  expected.birthDate.Assign("01-02-70");
  expected.securityLevel = 10;
  expected.lastTimeOn.Assign("06-30-90 00:00");
  expected.originalLogOn.Assign("06-30-90");
  expected.uploads = expected.downloads = expected.kUploaded = expected.kDownloaded = 0;
  expected.timesOn = 0;
  expected.timeLeft = 60;
  expected.msgConference = expected.lastFileArea = 1;
  expected.optionFlags = 7;
  expected.subscriptionDate = 0;
  expected.scrollBack = 1;
  expected.expertMode = expected.lockedOut = expected.deleted = 0;
  expected.lineLength = 80;
  expected.pageLength = 24;
  expected.timesOnToday = expected.downloadsToday = 0;
  expected.bytesToday = 0;
  expected.ansiColor = 36;
  expected.fileCheckDate.Assign("12-09-89");
  expected.reservedA[0] = expected.reservedB = expected.reservedC = expected.reservedE[0] = 0;

  std::vector<UserRecord> all = users;
  all.push_back(expected);
  const auto files = Files();
  EXPECT_EQ(files[0], test::EncodeUsers(all));
  EXPECT_EQ(DecodeUserRecord(&files[0][3 * kUserRecordSize]).defaultProtocol, 5);
  EXPECT_EQ(DecodePointerRecord(&files[1][3 * kPointerRecordSize]).userName.Text(), "Mary Jones");
  EXPECT_EQ(files[1].size(), 4 * kPointerRecordSize);
  ASSERT_EQ(files[2].size(), 4 * kLastMessageRecordSize);
  LastMessageRecord fresh;
  fresh.userName.Assign("Mary Jones");
  EXPECT_TRUE(DecodeLastMessageRecord(&files[2][3 * kLastMessageRecordSize]) == fresh);
  // The earlier records are as they were.
  EXPECT_TRUE(std::equal(files[2].begin(), files[2].begin() + 3 * kLastMessageRecordSize,
                         test::EncodeLastMessages(users).begin()));
  EXPECT_EQ(Header().substr(0, 17), "Record No. 4 of 4");
  EXPECT_EQ(ShownName().substr(0, 10), "Mary Jones");
}

TEST_F(FindSeekAdd, AddRefusesANameInUseAfterNormalisingTheReply) {
  users.push_back(MakeUser("JOHN SMITH"));
  Start(users);
  const auto before = Files();
  Extended(kF9);
  Type("bob baker\ry");
  RunEditor();
  EXPECT_TRUE(EverPresented("Bob Baker, is already used!"));
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Header().substr(0, 17), "Record No. 1 of 4");

  // A stored name that was never normalised does not block the normalised one.
  Extended(kF9);
  Type("john smith\rysecret\ry\r\r\r\r");
  RunEditor();
  EXPECT_EQ(Files()[0].size(), 5 * kUserRecordSize);
  EXPECT_EQ(ShownName().substr(0, 10), "John Smith");
}

TEST_F(FindSeekAdd, AddWhileAnotherProgramHoldsTheUserFileIsBusyAndWritesNothing) {
  Start(users);
  const auto before = Files();
  RecordFile other(f.fs);  // another tbusers, packing or rebuilding
  ASSERT_EQ(other.Open(P().names.userFile, kUserRecordSize), 0);
  ASSERT_EQ(other.Lock(0, 0, 0), 0);
  Extended(kF9);
  Type("mary jones\rysecret\ry\r\r\r\r");
  RunEditor();
  EXPECT_TRUE(EverPresented("Add user busy: TBUSERS.DAT is locked by another program!"));
  EXPECT_EQ(Files(), before);
  EXPECT_TRUE(P().recordBuffer == users[0]);
}

}  // namespace
}  // namespace tb
