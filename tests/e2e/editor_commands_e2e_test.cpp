// The editor's questions and sub-menus as a sysop meets them: the real tbusers in a
// pseudo-terminal, keys as a terminal sends them, the screen read back cell by cell, and the
// data files checked the moment the screen shows a change (or shows that none was made).
#include <gtest/gtest.h>

#include <cstdint>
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
using test::EncodeUsers;
using test::FileExists;
using test::MakeUser;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

constexpr const char* kEsc = "\x1b";
constexpr const char* kBackspace = "\x7f";
constexpr const char* kShiftF2 = "\x1b[1;2Q";  // taken as Alt+F2
constexpr int kRed = 4;
constexpr int kWhite = 15;

// Today as the BBS writes it into lastTimeOn: MM-DD-YY from the host's clock.
std::string TodayOnThisHost() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y", &local);
  return text;
}

// The last-message record the BBS left for a user: pointers in use, so a rebuild shows.
LastMessageRecord UsedLastMessages(const UserRecord& user, std::size_t index) {
  LastMessageRecord message;
  message.userName = user.userName;
  for (std::size_t c = 0; c < message.lastMessage.size(); ++c) {
    message.lastMessage[c] = static_cast<std::int32_t>(1000 * (index + 1) + c);
  }
  message.lastMessageFlag = 1;
  message.reserved.fill(0x3C);
  return message;
}

std::vector<std::uint8_t> LastMessageBytes(const std::vector<LastMessageRecord>& messages) {
  std::vector<std::uint8_t> bytes(messages.size() * kLastMessageRecordSize);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EncodeLastMessageRecord(messages[i], &bytes[i * kLastMessageRecordSize]);
  }
  return bytes;
}

// The three files as they lie on disk at one moment.
struct FileSet {
  std::vector<std::uint8_t> users, pointers, messages;
  bool operator==(const FileSet&) const = default;
};

class EditorCommands : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<UserRecord> users{MakeUser("Alice Able"), MakeUser("Bob Baker"), MakeUser("Carol Cole")};
  std::unique_ptr<PtySession> session;

  // Writes the files as the BBS leaves them, starts tbusers on them and waits for the prompt.
  void Start() {
    WriteFileBytes(dir.File("TBUSERS.DAT"), EncodeUsers(users));
    WriteFileBytes(dir.File("TBUSERS.PTR"), test::EncodePointers(users));
    std::vector<LastMessageRecord> messages;
    for (std::size_t i = 0; i < users.size(); ++i) messages.push_back(UsedLastMessages(users[i], i));
    WriteFileBytes(dir.File("TBUSERS.MSG"), LastMessageBytes(messages));
    SessionOptions options;
    options.argv = {PtySession::BinaryPath("tbusers")};
    options.workingDirectory = dir.Path();
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
    ASSERT_TRUE(Shows(20, 2, users[0].userName.Text())) << session->ScreenText();
  }

  FileSet Files() const {
    return {ReadFileBytes(dir.File("TBUSERS.DAT")), ReadFileBytes(dir.File("TBUSERS.PTR")),
            ReadFileBytes(dir.File("TBUSERS.MSG"))};
  }

  UserRecord StoredUser(std::size_t index) const {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("TBUSERS.DAT"));
    return DecodeUserRecord(&bytes.at(index * kUserRecordSize));
  }

  std::string StoredPointerName(std::size_t index) const {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(dir.File("TBUSERS.PTR"));
    return DecodePointerRecord(&bytes.at(index * kPointerRecordSize)).userName.Text();
  }

  // The editor's own prompt is back on row 24: the command before it has ended.
  bool WaitForPrompt(int timeoutMs = 8000) {
    return session->WaitUntil([&] { return Row(24).find("ENTER COMMAND") != std::string::npos; }, timeoutMs);
  }

  // Sends keys and waits until row 24 holds the text.
  bool Ask(const std::string& keys, const std::string& text) {
    session->Send(keys);
    return session->WaitUntil([&] { return Row(24).find(text) != std::string::npos; });
  }

  std::string Row(int row) const { return session->RowText(row); }

  // The value shown from a column of a row, trailing blanks dropped.
  std::string ValueAt(int column, int row, int width) const {
    std::string text;
    for (int c = column; c < column + width; ++c) text += session->Cell(c, row).text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  bool Shows(int column, int row, const std::string& value) {
    return session->WaitUntil([&] { return ValueAt(column, row, 30) == value; });
  }

  // Moves on to the next record and waits for its header.
  void Next(int record) {
    session->Send("+");
    const std::string header = "Record No. " + std::to_string(record) + " of " + std::to_string(users.size());
    ASSERT_TRUE(session->WaitUntil([&] { return Row(1).find(header) != std::string::npos; })) << session->ScreenText();
  }

  void Quit() {
    session->Send("q");
    EXPECT_EQ(session->WaitExit(), 0);
  }
};

TEST_F(EditorCommands, UserNameIsAskedCheckedAndWrittenToTheRecordAndTheNameIndex) {
  Start();
  Next(2);
  const std::string menuRow = Row(20);

  // One word: the last name is asked for; the two are confirmed as one name.
  ASSERT_TRUE(Ask("n", "Enter name:")) << session->ScreenText();
  ASSERT_TRUE(Ask("  dave \r", "Enter last name:")) << session->ScreenText();
  FileSet before = Files();
  ASSERT_TRUE(Ask("davis\r", "Dave Davis, Correct? [Y/n]")) << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  session->Send("y");

  // The name check: a red window over the menu while the names are compared.
  int column = 0, row = 0;
  ASSERT_TRUE(session->WaitUntil([&] {
    for (row = 18; row <= 22; ++row) {
      column = static_cast<int>(Row(row).find("Comparing names!")) + 1;
      if (column > 0) return true;
    }
    return false;
  })) << session->ScreenText();
  EXPECT_NE(Row(18).find("Name Check"), std::string::npos) << session->ScreenText();
  EXPECT_EQ(session->Cell(column, row).background, kRed);
  EXPECT_EQ(session->Cell(column, row).foreground, kWhite);
  EXPECT_GE(column, 32);
  EXPECT_LE(column + 15, 55);

  // The new name on the record screen, in the record and at the same index of TBUSERS.PTR.
  ASSERT_TRUE(Shows(20, 2, "Dave Davis")) << session->ScreenText();
  ASSERT_TRUE(WaitForPrompt());
  EXPECT_EQ(Row(1).find("Record No. 2 of 3"), 29u);
  UserRecord expected = users[1];
  expected.userName.Assign("Dave Davis");
  EXPECT_TRUE(StoredUser(1) == expected);
  std::vector<UserRecord> all = users;
  all[1] = expected;
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), EncodeUsers(all));
  EXPECT_EQ(StoredPointerName(1), "Dave Davis");
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.PTR")), test::EncodePointers(all));
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.MSG")), before.messages);
  // The menu under the window is back, in its colour.
  EXPECT_EQ(Row(20), menuRow);
  EXPECT_EQ(session->Cell(column, row).background, 0);

  // A name another user has: reported on the status line, nothing written.
  before = Files();
  ASSERT_TRUE(Ask("n", "Enter name:"));
  ASSERT_TRUE(Ask("carol cole\r", "Carol Cole, Correct? [Y/n]")) << session->ScreenText();
  session->Send("y");
  ASSERT_TRUE(session->WaitUntil([&] { return Row(24).find("Carol Cole, is already used!") != std::string::npos; }))
      << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  EXPECT_EQ(ValueAt(20, 2, 30), "Dave Davis");
  EXPECT_EQ(Row(20), menuRow);
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  EXPECT_EQ(ValueAt(20, 2, 30), "Dave Davis");
  Quit();
}

TEST_F(EditorCommands, PhoneNumberDashesComeByThemselvesAndEscAtTheConfirmationWritesNothing) {
  Start();
  const FileSet before = Files();

  // Esc at the confirmation declines without a word; nothing reaches the disk.
  ASSERT_TRUE(Ask("#", "Enter number ###-###-####:")) << session->ScreenText();
  ASSERT_TRUE(Ask("3195550199", "319-555-0199, Correct? [Y/n]")) << session->ScreenText();
  session->Send(kEsc);
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  EXPECT_EQ(ValueAt(20, 6, 30), "515-555-0100");

  // Digits only; each dash appears after its group, and Backspace takes it back with a digit.
  ASSERT_TRUE(Ask("#", "Enter number ###-###-####:"));
  ASSERT_TRUE(Ask("319", "Enter number ###-###-####: 319-")) << session->ScreenText();
  ASSERT_TRUE(Ask("555", "Enter number ###-###-####: 319-555-")) << session->ScreenText();
  session->Send(kBackspace);
  ASSERT_TRUE(session->WaitUntil([&] { return Row(24).find("319-55") != std::string::npos &&
                                              Row(24).find("319-555") == std::string::npos; }))
      << session->ScreenText();
  ASSERT_TRUE(Ask("70123", "319-557-0123, Correct? [Y/n]")) << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  session->Send("y");
  ASSERT_TRUE(Shows(20, 6, "319-557-0123")) << session->ScreenText();
  UserRecord expected = users[0];
  expected.phoneNumber.Assign("319-557-0123");
  EXPECT_TRUE(StoredUser(0) == expected);
  EXPECT_EQ(StoredUser(0).phoneNumber.length, 12);
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.PTR")), before.pointers);
  Quit();
}

TEST_F(EditorCommands, DisplaySizeAsksBothLengths) {
  Start();
  ASSERT_TRUE(Ask("@", "Enter new line length [40..144]:")) << session->ScreenText();
  ASSERT_TRUE(Ask("132\r", "Enter new page length [10..66]:")) << session->ScreenText();
  session->Send("43\r");
  ASSERT_TRUE(Shows(66, 10, "132X43")) << session->ScreenText();
  EXPECT_EQ(session->Cell(66, 10).foreground, kWhite);
  UserRecord expected = users[0];
  expected.lineLength = 132;
  expected.pageLength = 43;
  EXPECT_TRUE(StoredUser(0) == expected);
  Quit();
}

TEST_F(EditorCommands, SubMenusShowTheirLineTakeALetterAndLeaveOnQOrEsc) {
  Start();
  UserRecord expected = users[0];

  ASSERT_TRUE(Ask("c", "<B>irthdate   <N>ew File Check   <O>riginal Log On   <S>ubscription Date"))
      << session->ScreenText();
  ASSERT_TRUE(Ask("b", "Enter birthdate MM-DD-YY:"));
  ASSERT_TRUE(Ask("110375", "11-03-75, Correct? [Y/n]")) << session->ScreenText();
  session->Send("y");
  ASSERT_TRUE(Shows(20, 7, "11-03-75")) << session->ScreenText();
  expected.birthDate.Assign("11-03-75");
  EXPECT_TRUE(StoredUser(0) == expected);

  ASSERT_TRUE(WaitForPrompt());
  ASSERT_TRUE(Ask("t", "<M>inutes Left Today  <T>otal Times On   <O>n Today  <L>ast Time On"))
      << session->ScreenText();
  ASSERT_TRUE(Ask("t", "Enter total times on:"));
  session->Send("321\r");
  ASSERT_TRUE(Shows(66, 14, "321")) << session->ScreenText();
  expected.timesOn = 321;
  EXPECT_TRUE(StoredUser(0) == expected);

  ASSERT_TRUE(WaitForPrompt());
  ASSERT_TRUE(Ask("u", "<N>umber of uploads   <K> Uploaded")) << session->ScreenText();
  ASSERT_TRUE(Ask("k", "Enter K uploaded:"));
  session->Send("4096\r");
  ASSERT_TRUE(Shows(20, 11, "4096")) << session->ScreenText();
  expected.kUploaded = 4096;
  EXPECT_TRUE(StoredUser(0) == expected);

  // Q and Esc leave a sub-menu; a key that is not one of its letters is passed over.
  ASSERT_TRUE(WaitForPrompt());
  const FileSet before = Files();
  ASSERT_TRUE(Ask("t", "<M>inutes Left Today"));
  session->Send("z");
  session->Settle();
  EXPECT_NE(Row(24).find("<M>inutes Left Today"), std::string::npos) << session->ScreenText();
  session->Send("q");
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  ASSERT_TRUE(Ask("u", "<N>umber of uploads"));
  session->Send(kEsc);
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  EXPECT_EQ(ValueAt(66, 14, 15), "321");
  EXPECT_EQ(ValueAt(20, 11, 30), "4096");
  Quit();
}

TEST_F(EditorCommands, DownloadsTodayOnlyForAUserOnToday) {
  users[1].lastTimeOn.Assign(TodayOnThisHost() + " 08:15");
  users[1].downloadsToday = 2;
  Start();
  const FileSet before = Files();
  const std::string downloadsLine = "<N>umber of downloads   <K> Downloaded   <D>ownloads today   <B>ytes Today";

  // Alice was last on in 1990: told so, nothing written.
  ASSERT_TRUE(Ask("d", downloadsLine)) << session->ScreenText();
  ASSERT_TRUE(Ask("d", "Alice Able has not used the system today!")) << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  EXPECT_TRUE(Files() == before);

  // Bob called today: his counter is shown and takes the new value.
  Next(2);
  ASSERT_TRUE(Shows(66, 12, "2")) << session->ScreenText();
  ASSERT_TRUE(Ask("d", downloadsLine));
  ASSERT_TRUE(Ask("d", "Enter downloads today:")) << session->ScreenText();
  session->Send("7\r");
  ASSERT_TRUE(Shows(66, 12, "7")) << session->ScreenText();
  UserRecord expected = users[1];
  expected.downloadsToday = 7;
  EXPECT_TRUE(StoredUser(1) == expected);
  EXPECT_TRUE(StoredUser(0) == users[0]);
  Quit();
}

TEST_F(EditorCommands, ShiftF2RebuildsTheLastMessageFileOnlyWhenConfirmed) {
  Start();
  Next(2);
  const FileSet before = Files();

  // Esc at the question: nothing changes, no copy is made.
  ASSERT_TRUE(Ask(kShiftF2, "Rebuild Last Msg File, Correct? [Y/n]")) << session->ScreenText();
  session->Send(kEsc);
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  EXPECT_TRUE(Files() == before);
  EXPECT_FALSE(FileExists(dir.File("TBUSERS.$SG")));

  // Yes: every user gets a record with zero pointers; the old file is kept as TBUSERS.$SG.
  ASSERT_TRUE(Ask(kShiftF2, "Rebuild Last Msg File, Correct? [Y/n]")) << session->ScreenText();
  session->Send("y");
  ASSERT_TRUE(session->WaitUntil([&] { return Row(24).find("Correct?") == std::string::npos; }));
  ASSERT_TRUE(WaitForPrompt()) << session->ScreenText();
  std::vector<LastMessageRecord> rebuilt(users.size());
  for (std::size_t i = 0; i < users.size(); ++i) rebuilt[i].userName = users[i].userName;
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.MSG")), LastMessageBytes(rebuilt));
  ASSERT_TRUE(FileExists(dir.File("TBUSERS.$SG")));
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.$SG")), before.messages);
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.DAT")), before.users);
  EXPECT_EQ(ReadFileBytes(dir.File("TBUSERS.PTR")), before.pointers);
  // The sysop is still on the record they were on.
  EXPECT_NE(Row(1).find("Record No. 2 of 3"), std::string::npos) << session->ScreenText();
  EXPECT_EQ(ValueAt(20, 2, 30), "Bob Baker");
  Quit();
}

}  // namespace
}  // namespace tb
