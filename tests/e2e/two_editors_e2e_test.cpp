// Two editors open on one board: what one does to the files (a pack, a rebuild, an addition)
// is what the other's next command works on.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "e2e/harness/pty_session.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using e2e::PtySession;
using e2e::SessionOptions;
using test::MakeUser;
using test::ReadFileBytes;
using test::TempDir;

constexpr const char* kF2 = "\x1bOQ";
constexpr const char* kShiftF2 = "\x1b[1;2Q";
constexpr const char* kShiftF1 = "\x1b[1;2P";
constexpr const char* kF3 = "\x1bOR";
constexpr const char* kF7 = "\x1b[18~";
constexpr const char* kF9 = "\x1b[20~";

// Today as the record's "last time on" holds it: a user who called today survives any purge.
std::string TodayOn() {
  // The date is in local time and the hour is fixed at noon, so only the day depends on when the
  // test runs.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Eight characters of date, a space and "12:00" make 14, or 15 with the terminating zero, so 16
  // bytes are enough.
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y 12:00", &local);
  return text;
}

struct Counts {
  std::size_t users, pointers, messages;
  bool operator==(const Counts&) const = default;
};

// gtest prints a failed comparison through this operator, so files out of step read as "7/7/6"
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << c.users << "/" << c.pointers << "/" << c.messages;
}

class TwoEditors : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after the directory, so both sessions are destroyed before it is.
  std::unique_ptr<PtySession> a, b;

  // Six users who call, and four who have not since 1990 between them, whom a purge of a
  // year removes: after a pack every user stands at another number.
  void SetUp() override {
    // Kept and purged users alternate, so a purge shifts the numbers: Keep Three goes from index 4
    // to 2 and Keep Six from 9 to 5, while Keep One stays at 0.
    const char* names[] = {"Keep One", "Gone One", "Keep Two", "Gone Two", "Keep Three",
                           "Gone Three", "Keep Four", "Gone Four", "Keep Five", "Keep Six"};
    std::vector<UserRecord> users;
    for (const char* name : names) {
      users.push_back(MakeUser(name));
      users.back().securityLevel = 20;
      // Searching backwards from position 0 is a prefix test. The "Gone" users keep the date
      // MakeUser gave them.
      if (std::string(name).rfind("Keep", 0) == 0) users.back().lastTimeOn.Assign(TodayOn());
    }
    // The files have to exist before an editor starts. Both editors then reach their prompt before
    // the test body runs, so each one began with the ten-user files.
    test::WriteDataFiles(dir.Path(), users);
    a = Start();
    b = Start();
  }

  void TearDown() override {
    for (PtySession* s : {a.get(), b.get()}) {
      // The q quits only at the command prompt, so a test has to leave both sessions there; in the
      // middle of a command it would go to the open question instead.
      s->Send("q");
      EXPECT_EQ(s->WaitExit(), 0) << s->ScreenText();
    }
  }

  std::unique_ptr<PtySession> Start() {
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    auto session = std::make_unique<PtySession>(options);
    // This is EXPECT because a fatal ASSERT can only stand in a function returning void, and this
    // one returns the session.
    EXPECT_TRUE(AtPrompt(*session)) << session->ScreenText();
    return session;
  }

  static bool AtPrompt(PtySession& s) {
    return s.WaitUntil([&] { return s.RowText(24).find("ENTER COMMAND") != std::string::npos; }, 15000);
  }
  // Sends keys and waits until row 24 holds the text.
  static bool Ask(PtySession& s, const std::string& keys, const std::string& text) {
    // The text must not stand on row 24 already, or the wait could succeed before the keys have
    // been handled.
    s.Send(keys);
    return s.WaitUntil([&] { return s.RowText(24).find(text) != std::string::npos; });
  }

  // F3 with a purge of a year: the four who have not called go.
  static void Pack(PtySession& s, bool purge, const std::string& report) {
    // A failed ASSERT leaves only this helper, not the test that called it; the same holds for
    // BeginAdding and Add.
    ASSERT_TRUE(Ask(s, kF3, "Pack Users File, Correct? [Y/n]")) << s.ScreenText();
    // The other editor has the files open: the pack names it and asks first.
    ASSERT_TRUE(Ask(s, "y", "is in use by tbusers (pid ")) << s.ScreenText();
    ASSERT_TRUE(Ask(s, "y", "Would you like to purge inactive users? [Y/n]")) << s.ScreenText();
    if (purge) {
      ASSERT_TRUE(Ask(s, "y", "Purge users that haven't called for how many days?")) << s.ScreenText();
      s.Send("365\r");
    } else {
      s.Send("n");
    }
    // An empty report means there is no purge message to expect, and only the return of the prompt
    // is awaited.
    if (!report.empty()) {
      ASSERT_TRUE(s.WaitForText(report, 15000)) << s.ScreenText();
    }
    ASSERT_TRUE(AtPrompt(s)) << s.ScreenText();
  }

  // F9 up to the last question; every optional one skipped.
  static void BeginAdding(PtySession& s, const std::string& typed, const std::string& name) {
    ASSERT_TRUE(Ask(s, kF9, "Enter name:")) << s.ScreenText();
    // Names and password are typed in lower case and must come back capitalized, so the caller
    // passes both forms: "zed newcomer" and "Zed Newcomer".
    ASSERT_TRUE(Ask(s, typed + "\r", name + ", Correct? [Y/n]")) << s.ScreenText();
    ASSERT_TRUE(Ask(s, "y", "Enter password:")) << s.ScreenText();
    ASSERT_TRUE(Ask(s, "secret\r", "Secret, Correct? [Y/n]")) << s.ScreenText();
    ASSERT_TRUE(Ask(s, "y", "Enter city, state:")) << s.ScreenText();
    ASSERT_TRUE(Ask(s, "\r", "Enter number ###-###-####:")) << s.ScreenText();
    ASSERT_TRUE(Ask(s, "\r", "Enter birth date MM-DD-YY:")) << s.ScreenText();
    // The last question is left open. Add answers it with Enter, while a test that calls this
    // directly can let the other editor act first.
    ASSERT_TRUE(Ask(s, "\r", "Enter new security level:")) << s.ScreenText();
  }
  static void Add(PtySession& s, const std::string& typed, const std::string& name, const std::string& header) {
    BeginAdding(s, typed, name);
    s.Send("\r");
    // The header carries both the position and the total, so "Record No. 7 of 7" shows that the
    // new user came last and that this editor counts the current file.
    ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(1).find(header) != std::string::npos; })) << s.ScreenText();
    ASSERT_TRUE(AtPrompt(s)) << s.ScreenText();
  }

  Counts FileCounts() const {
    // Each call reads the files in the directory again, independent of what either editor holds.
    // The division drops an incomplete last record.
    return {ReadFileBytes(dir.File("TBUSERS.DAT")).size() / kUserRecordSize,
            ReadFileBytes(dir.File("TBUSERS.PTR")).size() / kPointerRecordSize,
            ReadFileBytes(dir.File("TBUSERS.MSG")).size() / kLastMessageRecordSize};
  }
  UserRecord User(std::size_t index) const {
    // The temporary byte vector lives until the end of the full expression, so the pointer is
    // valid while the record is decoded. An index past the end makes at() throw, which fails the
    // test.
    return DecodeUserRecord(&ReadFileBytes(dir.File("TBUSERS.DAT")).at(index * kUserRecordSize));
  }
  std::string MessageName(std::size_t index) const {
    return DecodeLastMessageRecord(&ReadFileBytes(dir.File("TBUSERS.MSG")).at(index * kLastMessageRecordSize))
        .userName.Text();
  }
};

TEST_F(TwoEditors, AUserAddedAfterTheOthersPackLandsInTheLiveFilesInStep) {
  Pack(*a, true, "Purged 4 record(s)!");
  ASSERT_EQ(FileCounts(), (Counts{6, 6, 6}));
  // B started on ten users and has done nothing since the pack. Had it added to anything but the
  // current files, the counts below would stay at 6.
  Add(*b, "zed newcomer", "Zed Newcomer", "Record No. 7 of 7");
  EXPECT_EQ(FileCounts(), (Counts{7, 7, 7}));
  EXPECT_EQ(User(6).userName.Text(), "Zed Newcomer");
  // The same index must name the same user in the message file, which equal counts alone would not
  // show.
  EXPECT_EQ(MessageName(6), "Zed Newcomer");
}

TEST_F(TwoEditors, APackAfterTheOthersPackAndChangesPacksTheLiveFileAndKeepsThem) {
  Pack(*a, true, "Purged 4 record(s)!");
  // A changes the first user's level and adds one; B never looked since before A's pack.
  ASSERT_TRUE(Ask(*a, "s", "Enter new security level:")) << a->ScreenText();
  a->Send("77\r");
  ASSERT_TRUE(AtPrompt(*a));
  // The file itself is polled, since the prompt on the screen does not prove that the new level
  // can be read from disk.
  ASSERT_TRUE(a->WaitUntil([&] { return User(0).securityLevel == 77; }));
  Add(*a, "ann added", "Ann Added", "Record No. 7 of 7");

  // Without a purge, the pack must keep A's six users and the added one. Ten records here would
  // mean that B packed the file as it was at its start.
  Pack(*b, false, "");
  EXPECT_EQ(FileCounts(), (Counts{7, 7, 7}));
  EXPECT_EQ(User(0).userName.Text(), "Keep One");
  EXPECT_EQ(User(0).securityLevel, 77);
  EXPECT_EQ(User(6).userName.Text(), "Ann Added");
}

TEST_F(TwoEditors, RebuildsSearchAndListingAfterTheOthersPackWorkFromTheLiveFiles) {
  Pack(*a, true, "Purged 4 record(s)!");

  // F7: the name index as it is now leads to the right user.
  ASSERT_TRUE(Ask(*b, kF7, "Enter name:")) << b->ScreenText();
  ASSERT_TRUE(Ask(*b, "keep\r", "Enter last name:")) << b->ScreenText();
  ASSERT_TRUE(Ask(*b, "three\r", "Keep Three, Correct? [Y/n]")) << b->ScreenText();
  // The longer text matters: "Keep Three, Correct? [Y/n]" is already on row 24 and would match at
  // once.
  ASSERT_TRUE(Ask(*b, "y", "Are you looking for Keep Three, Correct? [Y/n]")) << b->ScreenText();
  b->Send("y");
  // Keep Three was record 5 of 10. In the packed file that number belongs to Keep Five, so an old
  // index would show the wrong user.
  ASSERT_TRUE(b->WaitUntil([&] { return b->RowText(1).find("Record No. 3 of 6") != std::string::npos; }))
      << b->ScreenText();
  EXPECT_NE(b->RowText(2).find("Keep Three"), std::string::npos) << b->ScreenText();
  ASSERT_TRUE(AtPrompt(*b));

  // F2 and Shift+F2 rebuild from the packed user file.
  ASSERT_TRUE(Ask(*b, kF2, "Rebuild Pointer File, Correct? [Y/n]")) << b->ScreenText();
  b->Send("y");
  ASSERT_TRUE(AtPrompt(*b)) << b->ScreenText();
  ASSERT_TRUE(Ask(*b, kShiftF2, "Rebuild Last Msg File, Correct? [Y/n]")) << b->ScreenText();
  b->Send("y");
  // Waiting for the question to vanish first makes sure that the answer was taken before the
  // prompt is looked for.
  ASSERT_TRUE(b->WaitUntil([&] { return b->RowText(24).find("Correct?") == std::string::npos; }));
  ASSERT_TRUE(AtPrompt(*b)) << b->ScreenText();
  EXPECT_EQ(FileCounts(), (Counts{6, 6, 6}));
  // In the ten-user files index 5 was Gone Three, so this name proves that the rebuild read the
  // packed file.
  EXPECT_EQ(MessageName(5), "Keep Six");

  // Shift+F1 to disk: the purged users are not listed.
  b->Send(kShiftF1);
  ASSERT_TRUE(b->WaitForText("Sort & Print Users File, Correct? [Y/n]")) << b->ScreenText();
  b->Send("y");
  ASSERT_TRUE(b->WaitForText("<P>... Printer   <D>... Disk  <Q>... Quit")) << b->ScreenText();
  b->Send("D");
  ASSERT_TRUE(b->WaitForText("  Created TBUSERS.TXT", 15000)) << b->ScreenText();
  b->Send(" ");
  ASSERT_TRUE(AtPrompt(*b)) << b->ScreenText();
  const std::vector<std::uint8_t> listing = ReadFileBytes(dir.File("TBUSERS.TXT"));
  const std::string text(listing.begin(), listing.end());
  // The listing puts the last name first, so a purged user would appear as "One, Gone" and be
  // caught by the search for "Gone".
  EXPECT_NE(text.find("Six, Keep"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gone"), std::string::npos) << text;
}

TEST_F(TwoEditors, AUserAddedAfterTheOthersRebuildsGoesIntoTheNewFilesNotTheSavedOne) {
  ASSERT_TRUE(Ask(*a, kF2, "Rebuild Pointer File, Correct? [Y/n]")) << a->ScreenText();
  a->Send("y");
  ASSERT_TRUE(AtPrompt(*a));
  Add(*b, "zed newcomer", "Zed Newcomer", "Record No. 11 of 11");
  EXPECT_EQ(FileCounts(), (Counts{11, 11, 11}));

  ASSERT_TRUE(Ask(*a, kShiftF2, "Rebuild Last Msg File, Correct? [Y/n]")) << a->ScreenText();
  a->Send("y");
  ASSERT_TRUE(a->WaitUntil([&] { return a->RowText(24).find("Correct?") == std::string::npos; }));
  ASSERT_TRUE(AtPrompt(*a));
  // The size is taken once the rebuild is over. If B then wrote its new message record to the
  // saved file, this size would grow and the current file would stay at 11 records.
  const std::size_t saved = ReadFileBytes(dir.File("TBUSERS.$SG")).size();
  Add(*b, "amy latecomer", "Amy Latecomer", "Record No. 12 of 12");
  EXPECT_EQ(FileCounts(), (Counts{12, 12, 12}));
  EXPECT_EQ(MessageName(11), "Amy Latecomer");
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.$SG")).size(), saved);
}

TEST_F(TwoEditors, APackWaitsForTheOthersCommandThenSaysItIsBusyAndChangesNothing) {
  const std::vector<std::uint8_t> before = ReadFileBytes(dir.File("TBUSERS.DAT"));
  // B is in the middle of a search; A's pack does not pull the file from under it.
  ASSERT_TRUE(Ask(*b, kF7, "Enter name:")) << b->ScreenText();
  // The questions are spelled out here because Pack expects a pack that succeeds, and this one has
  // to end in the busy message.
  ASSERT_TRUE(Ask(*a, kF3, "Pack Users File, Correct? [Y/n]")) << a->ScreenText();
  ASSERT_TRUE(Ask(*a, "y", "is in use by tbusers (pid ")) << a->ScreenText();
  ASSERT_TRUE(Ask(*a, "y", "Would you like to purge inactive users? [Y/n]")) << a->ScreenText();
  ASSERT_TRUE(Ask(*a, "y", "Purge users that haven't called for how many days?")) << a->ScreenText();
  a->Send("365\r");
  ASSERT_TRUE(a->WaitUntil([&] {
    return a->RowText(24).find("Pack busy: another tbusers is working on the user files!") != std::string::npos;
  })) << a->ScreenText();
  ASSERT_TRUE(AtPrompt(*a)) << a->ScreenText();
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), before);

  // Once B's search is over, the pack runs.
  b->Send("\x1b");
  ASSERT_TRUE(AtPrompt(*b)) << b->ScreenText();
  Pack(*a, true, "Purged 4 record(s)!");
  EXPECT_EQ(FileCounts(), (Counts{6, 6, 6}));
}

TEST_F(TwoEditors, TwoAdditionsOfOneNameAtOnceAddItOnceAndTellTheSecond) {
  // B's name is accepted while nobody has it. A then takes it, so B's final Enter has to check the
  // name again before writing; otherwise there would be 12 records.
  BeginAdding(*b, "zed newcomer", "Zed Newcomer");
  Add(*a, "zed newcomer", "Zed Newcomer", "Record No. 11 of 11");
  b->Send("\r");
  ASSERT_TRUE(b->WaitUntil([&] { return b->RowText(24).find("Zed Newcomer, is already used!") != std::string::npos; }))
      << b->ScreenText();
  ASSERT_TRUE(AtPrompt(*b));
  EXPECT_EQ(FileCounts(), (Counts{11, 11, 11}));
}

}  // namespace
}  // namespace tb
