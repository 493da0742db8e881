#include "editor/protocol_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/program.h"
#include "editor/editor.h"
#include "editor/record_screen.h"
#include "host/memory_backend.h"
#include "support/program_fixture.h"
#include "support/screen_log.h"

namespace tb {
namespace {

using namespace std::string_literals;
using test::EncodeUsers;
using test::MakeUser;
using test::ProgramFixture;
using test::ReadFileBytes;
using test::RowOf;

constexpr std::uint8_t kEntryAttribute = 0x1F;      // white on blue
constexpr std::uint8_t kHighlightAttribute = 0x70;  // black on light grey

const std::vector<std::string> kEntryTexts = {
    "   1) Ascii            ", "   2) XModem Checksum  ", "   3) XModem CRC       ",
    "   4) 1K-XModem        ", "   5) SEALink Derived  ", "   6) Telink           ",
    "   7) None             ",
};

// Up and Down arrows as the keyboard delivers them.
const std::string kUp = "\0H"s;
const std::string kDown = "\0P"s;

// Two users on the record screen, the second current, with the editor's cursor on row 24.
struct MenuSetup {
  ProgramFixture f;
  Program& p = f.P();
  Editor e{p};
  std::vector<UserRecord> users{MakeUser("Alice Able"), MakeUser("Bob Baker")};

  explicit MenuSetup(std::int16_t storedCode) {
    users[1].defaultProtocol = storedCode;
    users[1].reservedA.fill(0x5A);
    f.WriteAndOpenFiles(users);
    p.console.ClearWindow();
    DrawRecordTemplate(p);
    ShowRecord(e, 1, false, kNoKind);
    RegisterProtocolMenu(e);
    p.console.GoTo(71, 24);
  }

  // The F key through the character table, lower case as the sysop may type it.
  void Run(const std::string& keys) {
    f.backend.Type("f" + keys);
    const int key = UpperKey(p.console.ReadKey());
    ASSERT_TRUE(e.commands.character[key]);
    e.commands.character[key](e);
  }

  // The screen the sysop saw while the menu waited for a key that never came: running out of
  // keys unwinds the menu, and its pop-up closes on the way out.
  const host::ScreenGrid& ShownWhileWaiting() const { return f.backend.LastPresented(); }

  // The entry shown highlighted while the menu waited, 0 when none or more than one is.
  int HighlightedEntry() const {
    int found = 0;
    for (int entry = 1; entry <= 7; ++entry) {
      if (ShownWhileWaiting().At(51, 4 + entry).attribute == kHighlightAttribute) {
        if (found != 0) return 0;
        found = entry;
      }
    }
    return found;
  }
};

TEST(ProtocolMenu, OpensOnTheEntryOfTheStoredCode) {
  struct OpenCase {
    std::int16_t code;
    int entry;
  };
  // Codes the menu does not know show as "None" and open on it.
  const std::vector<OpenCase> cases = {{1, 1}, {2, 2}, {3, 3}, {4, 4},  {5, 5},  {10, 6},
                                       {0, 7}, {6, 7}, {9, 7}, {11, 7}, {-1, 7}, {300, 7}};
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.code);
    MenuSetup s(c.code);
    EXPECT_THROW(s.Run(""), host::KeyScriptExhausted);  // the menu waits for a key

    const host::ScreenGrid& shown = s.ShownWhileWaiting();
    EXPECT_EQ(RowOf(shown, 3, 52, 64), "[ Protocols ]");
    EXPECT_EQ(RowOf(shown, 4, 51, 73), std::string(23, ' '));
    for (int entry = 1; entry <= 7; ++entry) {
      SCOPED_TRACE(entry);
      const int row = 4 + entry;
      EXPECT_EQ(RowOf(shown, row, 51, 73), kEntryTexts[entry - 1]);
      const std::uint8_t attribute = entry == c.entry ? kHighlightAttribute : kEntryAttribute;
      for (int column = 51; column <= 73; ++column) EXPECT_EQ(shown.At(column, row).attribute, attribute);
    }
    EXPECT_EQ(shown.cursorShape, host::CursorShape::Hidden);
  }
}

TEST(ProtocolMenu, KeysMoveThePickAndEnterOrEscStoresIt) {
  struct KeyCase {
    const char* name;
    std::int16_t stored;
    std::string keys;
    std::int16_t written;
    const char* shown;
  };
  const std::vector<KeyCase> cases = {
      {"Telink kept by Enter", 10, "\r", 10, "Telink"},
      {"None, Down, Enter", 0, kDown + "\r", 1, "Ascii"},
      {"a digit, then Esc takes it", 2, "3\x1b", 3, "Xmodem CRC"},
      {"Up from entry 1 wraps to None", 1, kUp + "\r", 0, "None"},
      {"Down from entry 7 wraps to 1", 0, kDown + kDown + "\r", 2, "Xmodem Checksum"},
      {"h moves up", 2, "h\r", 1, "Ascii"},
      {"p moves down", 2, "p\r", 3, "Xmodem CRC"},
      {"five times Up from 4 reaches Telink", 4, kUp + kUp + kUp + kUp + kUp + "\r", 10, "Telink"},
      {"the last digit counts", 3, "1234567\r", 0, "None"},
      {"8, 0 and letters do nothing", 5, "80xZ\r", 5, "SEAlink Derived"},
      {"an unknown code is kept by Enter", 7, "\r", 7, "None"},
      {"an unknown code is kept by Esc", 300, "x9\x1b", 300, "None"},
      {"an unknown code, Down picks Ascii", 7, kDown + "\r", 1, "Ascii"},
      {"an unknown code, Up picks Telink", 7, kUp + "\r", 10, "Telink"},
      {"an unknown code, 7 picks None", -3, "7\r", 0, "None"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MenuSetup s(c.stored);
    const host::ScreenGrid before = s.p.console.Grid();

    s.Run(c.keys);

    std::vector<UserRecord> expected = s.users;
    expected[1].defaultProtocol = c.written;
    EXPECT_EQ(ReadFileBytes(s.p.names.userFile), EncodeUsers(expected));
    EXPECT_EQ(s.p.recordBuffer.defaultProtocol, c.written);
    EXPECT_EQ(CurrentIndex(s.p), 1);
    EXPECT_EQ(s.f.backend.KeysLeft(), 0u);
    // The window is gone: every cell is back, but for the protocol's new name.
    std::string name = s.f.Row(2, 66, 80);
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(name, c.shown);
    const host::ScreenGrid& after = s.p.console.Grid();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (row == 2 && column >= 66) continue;
        EXPECT_EQ(after.At(column, row), before.At(column, row)) << column << "," << row;
      }
    }
    EXPECT_NE(after.cursorShape, host::CursorShape::Hidden);
  }
}

TEST(ProtocolMenu, HighlightFollowsTheSelectionWhileOpen) {
  MenuSetup s(0);
  EXPECT_THROW(s.Run(kDown + kDown + "5" + kUp), host::KeyScriptExhausted);
  EXPECT_EQ(s.HighlightedEntry(), 4);
}

TEST(ProtocolMenu, EnterAtOnceStillWritesTheRecord) {
  MenuSetup s(3);
  // Bytes changed on disk behind the editor's back: the commit writes, and keeps them.
  std::vector<std::uint8_t> altered = ReadFileBytes(s.p.names.userFile);
  altered[kUserRecordSize + 200] ^= 0xFF;
  test::WriteFileBytes(s.p.names.userFile, altered);
  const int writesBefore = s.f.fs.Count(test::FileOperation::Write);

  s.Run("\r");

  EXPECT_EQ(s.f.fs.Count(test::FileOperation::Write) - writesBefore, 1);
  EXPECT_EQ(ReadFileBytes(s.p.names.userFile), altered);
}

}  // namespace
}  // namespace tb
