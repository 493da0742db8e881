/*
 * Checks the record editor's key loop by queuing a whole script of keys, running the loop until a
 * quit key ends it, and then looking at the screen, the bell count, the current index and the
 * files. Nothing can be typed while the loop runs, so each script has to contain its own quit key.
 * Tests act in the middle of a run by putting their own commands into the editor's table, to
 * change files behind the screen or to catch row 24 before the prompt covers it. These bindings
 * have to follow RegisterEditorCommands, which fills the table. Tests that go through a list of
 * cases build a new program and editor for each, so no position, file or bell count carries over.
 */
#include "editor/editor_loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "editor/editor.h"
#include "editor/record_screen.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::MakeUser;
using test::ProgramFixture;

// Extended key codes of the PC keyboard, delivered after a 0. Key scripts hold them negated to
// tell them from characters: 71 is the letter G, -71 is Home.
constexpr int kF2 = 60, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kEnd = 79, kDown = 80,
              kPgDn = 81, kAltF2 = 105;

// The trailing blank counts: the text is 70 characters long, which puts the cursor in column 71.
const std::string kPrompt =
    "     ENTER COMMAND - [+ - N X U M A & S E $ P L C # T G D \\ @ H F Q]? ";

// The text must not be longer than 80 characters, or the unsigned subtraction wraps around and the
// string constructor throws.
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Users named "User 1" to "User n", in that order.
std::vector<UserRecord> NumberedUsers(int n) {
  // Names count from 1 and indexes from 0, so index 3 holds "User 4". With n = 0 the list is
  // empty.
  std::vector<UserRecord> users;
  for (int i = 1; i <= n; ++i) users.push_back(MakeUser("User " + std::to_string(i)));
  return users;
}

// Keys as the console delivers them: a character, or -code for 0 and an extended code.
using Keys = std::vector<int>;

class EditorLoopTest : public ::testing::Test {
 protected:
  // The order of these members matters: the reference comes from the fixture, and the editor is
  // built on the reference.
  ProgramFixture f;
  Program& p = f.P();
  Editor e{p};

  void Start(int users) {
    f.WriteAndOpenFiles(NumberedUsers(users));
    p.console.ClearWindow();
    // The case-by-case tests leave the template out, since they check only text that the loop
    // itself writes.
    DrawRecordTemplate(p);
    RegisterEditorCommands(e);
  }

  void Press(const Keys& keys) {
    for (int key : keys) {
      if (key < 0) {
        f.backend.TypeExtended(-key);
      } else {
        f.backend.TypeCodes({key});
      }
    }
  }

  // Each run begins at the first record again, even on the same editor, so a second script counts
  // its moves from index 0.
  void Run(const Keys& keys) {
    Press(keys);
    RunRecordEditor(e);
  }

  // These 51 columns are why the expected headers are padded and then cut to 51 characters.
  std::string Header() const { return f.Row(1, 30, 80); }
  // Ten columns, so expected names are filled with blanks to that width, which also shows that no
  // rest of a longer name is left.
  std::string ShownName() const { return f.Row(2, 20, 29); }

  // Binds a test command to a character key.
  void Bind(char key, Command command) { e.commands.character[static_cast<std::uint8_t>(key)] = std::move(command); }

  // A command that changes the current record on disk without showing it.
  void BindRenameOnDisk(char key, const std::string& name) {
    // The name is captured by value because the command runs long after this function has
    // returned. As the screen is left alone, the name shown later tells whether the loop read the
    // record again.
    Bind(key, [name](Editor& running) {
      Program& q = running.program;
      q.recordBuffer.userName.Assign(name);
      q.WriteUser(CurrentIndex(q));
    });
  }
};

TEST_F(EditorLoopTest, MenuAndPromptStandExactly) {
  Start(3);
  Run({'Q'});

  const std::vector<std::string> menu = {
      "<N> User Name      <X> Expert           <U> Uploads *       <M> Msg Conference",
      "<A> User Address   <&> Delete User      <S> Security Level  <$> More Prompt",
      "<P> User Password  <L> Lock User Out    <C> Change Dates *  <E> Last File Area",
      "<#> User Phone #   <T> Time *           <G> Graphics Color  <D> Downloads *",
      "< > Pending        <\\> Scroll Back      <H> Hot Key         <F> File Protocol",
      "<@> Display Size   <+> Next Record      <-> Previous Record <Q> Quit",
  };
  // The six menu lines fill rows 18 to 23, directly above the prompt on row 24.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f.Row(18 + i), Padded(menu[i])) << 18 + i;
    EXPECT_EQ(f.AttributeAt(1, 18 + i), 0x0F);
  }
  EXPECT_EQ(kPrompt.size(), 70u);
  EXPECT_EQ(f.Row(24), Padded(kPrompt));
  for (int column = 1; column <= 70; ++column) EXPECT_EQ(f.AttributeAt(column, 24), 0x0E) << column;
  EXPECT_EQ(p.console.Grid().cursorColumn, 71);
  EXPECT_EQ(p.console.Grid().cursorRow, 24);
  EXPECT_EQ(p.console.Attribute(), 0x0F);  // what commands write on row 24 is white
  EXPECT_EQ(f.Row(25, 1, 7), "F1 Help");
  EXPECT_EQ(Header(), Padded("Record No. 1 of 3").substr(0, 51));
  EXPECT_EQ(ShownName(), "User 1    ");
}

// Without row 25 the help line is gone: the prompt row names F1 behind the cursor, in the
// help line's colours, and the cursor and the colours for the commands stay as they were.
TEST_F(EditorLoopTest, OnATerminalOfTwentyFourRowsThePromptNamesTheHelpKey) {
  // Set before Start, so that everything drawn already goes to the shorter terminal.
  f.backend.shownRows = 24;
  Start(3);
  // The move makes the loop draw its prompt a second time, so the check covers a redrawn row as
  // well.
  Run({'+', 'Q'});
  // The prompt's 70 characters and these 10 fill the row exactly: "F1 Help" stands in columns 73
  // to 79, and column 80 is a blank in the prompt's colour.
  EXPECT_EQ(f.Row(24), kPrompt + "  F1 Help ");
  for (int column = 73; column <= 79; ++column) EXPECT_EQ(f.AttributeAt(column, 24), 0x1F) << column;
  EXPECT_EQ(f.AttributeAt(80, 24), 0x0E);
  EXPECT_EQ(p.console.Grid().cursorColumn, 71);
  EXPECT_EQ(p.console.Attribute(), 0x0F);
}

TEST_F(EditorLoopTest, MovesWrapAroundTheFile) {
  struct Case {
    int from;
    int key;
    int to;
  };
  // Up goes to the next record and Down to the previous one. With five records, + from index 4
  // leads to 0 and - from index 0 leads to 4.
  const std::vector<Case> cases = {
      {4, '+', 0},   {4, -kUp, 0},   {0, '-', 4},    {0, -kDown, 4},  {2, '+', 3},
      {2, -kUp, 3},  {2, '-', 1},    {2, -kDown, 1}, {3, -kHome, 0},  {3, -kPgUp, 0},
      {1, -kEnd, 4}, {1, -kPgDn, 4}, {0, -kEnd, 4},  {4, -kHome, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
    ProgramFixture g;
    std::vector<UserRecord> users = NumberedUsers(5);
    g.WriteAndOpenFiles(users);
    Editor editor(g.P());
    RegisterEditorCommands(editor);
    // The loop opens on index 0, so c.from presses of + lead to the starting record.
    for (int i = 0; i < c.from; ++i) g.backend.Type("+");
    if (c.key < 0) {
      g.backend.TypeExtended(-c.key);
    } else {
      g.backend.TypeCodes({c.key});
    }
    g.backend.Type("Q");
    RunRecordEditor(editor);
    EXPECT_EQ(CurrentIndex(g.P()), c.to);
    // The header counts from 1, so index 4 reads "Record No. 5 of 5". The 17 columns fit only
    // single-digit numbers.
    EXPECT_EQ(g.Row(1, 30, 46), "Record No. " + std::to_string(c.to + 1) + " of 5");
    EXPECT_EQ(g.Row(2, 20, 25), "User " + std::to_string(c.to + 1));
    EXPECT_EQ(g.backend.Bells(), 0);
  }
}

TEST_F(EditorLoopTest, FirstAndLastAtTheEndsDoNothing) {
  Start(5);
  BindRenameOnDisk('Z', "Changed");
  // On record 1 the name is changed on disk; Home and PgUp must not read it again.
  Run({'Z', -kHome, -kPgUp, -kEnd, 'Z', -kEnd, -kPgDn, 'Q'});
  EXPECT_EQ(CurrentIndex(p), 4);
  EXPECT_EQ(ShownName(), "User 5    ");
  EXPECT_EQ(f.backend.Bells(), 0);

  // The disk did hold the new name: a move that does move reads it.
  Run({-kEnd, 'Q'});
  EXPECT_EQ(ShownName(), "Changed   ");
}

TEST_F(EditorLoopTest, NextInAFileOfOneRecordReadsItAgain) {
  Start(1);
  BindRenameOnDisk('Z', "Renamed");
  // With one record, + wraps from index 0 to 0. Unlike Home or End at their ends, it still reads
  // the record, so the new name appears.
  Run({'Z', '+', 'Q'});
  EXPECT_EQ(ShownName(), "Renamed   ");
  EXPECT_EQ(CurrentIndex(p), 0);
  Run({'Z', '-', 'Q'});
  EXPECT_EQ(ShownName(), "Renamed   ");
  EXPECT_EQ(f.backend.Bells(), 0);
}

TEST_F(EditorLoopTest, EveryQuitKeyEndsTheLoopAtOnce) {
  const std::vector<Keys> quits = {{'Q'}, {'q'}, {27}, {-kF10}};
  for (const Keys& keys : quits) {
    SCOPED_TRACE(keys[0]);
    ProgramFixture g;
    g.WriteAndOpenFiles({MakeUser("One"), MakeUser("Two")});
    Editor editor(g.P());
    RegisterEditorCommands(editor);
    for (int key : keys) {
      if (key < 0) {
        g.backend.TypeExtended(-key);
      } else {
        g.backend.TypeCodes({key});
      }
    }
    // A key behind the quit key stays in the queue if the loop ends at once. A confirmation
    // question would have consumed it, and a loop that went on would have moved to index 1.
    g.backend.Type("+");
    RunRecordEditor(editor);
    EXPECT_TRUE(editor.quit);
    EXPECT_EQ(g.backend.KeysLeft(), 1u);  // no question was asked
    EXPECT_EQ(CurrentIndex(g.P()), 0);
    EXPECT_EQ(g.backend.Bells(), 0);
  }
}

TEST_F(EditorLoopTest, CharacterKeysAreUpperCasedAndUnboundKeysIgnored) {
  Start(3);
  int names = 0;
  Bind('N', [&names](Editor&) { ++names; });
  // The lambda is run on the spot and returns a copy of the grid, so the second run cannot change
  // what it is compared with.
  const host::ScreenGrid before = [&] {
    Run({'Q'});
    return p.console.Grid();
  }();
  // The space bar ("Pending"), an unbound letter, F1, Alt+F4, F11 and Left do nothing.
  Run({' ', 'z', -59, -107, -133, -75, 'n', 'N', 'Q'});
  // Both n and N reach the command bound to N, hence two calls.
  EXPECT_EQ(names, 2);
  EXPECT_EQ(f.backend.Bells(), 0);
  EXPECT_EQ(p.console.Grid(), before);
  EXPECT_EQ(CurrentIndex(p), 0);
}

TEST_F(EditorLoopTest, MovesInAnEmptyFileOnlyBeep) {
  Start(0);
  // The current index is -1, and so is the last index of an empty file, 0 - 1, which is why End
  // sees nothing to do. Home aims at index 0, fails to read it and beeps.
  Run({'+', '-', -kHome, -kEnd, -kUp, 'Q'});
  // The first show, +, -, Home and Up each beep; End finds itself at the end already.
  EXPECT_EQ(f.backend.Bells(), 5);
  EXPECT_EQ(CurrentIndex(p), -1);
  EXPECT_EQ(Header(), Padded("Record No. 0 of 0").substr(0, 51));
}

TEST_F(EditorLoopTest, RebuildPointerFileAsksFirst) {
  struct Case {
    int answer;
    bool rebuilt;
    std::string question;
  };
  // Enter counts as yes. N and Escape both refuse, but only N is answered with "No!" on the row.
  const std::vector<Case> cases = {
      {'N', false, "Rebuild Pointer File, Correct? [Y/n]  No!"},
      {27, false, "Rebuild Pointer File, Correct? [Y/n]"},
      {13, true, "TBUSERS.PTR rebuilt: 3 records written."},
      {'y', true, "TBUSERS.PTR rebuilt: 3 records written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ProgramFixture g;
    g.WriteAndOpenFiles({MakeUser("Ann"), MakeUser("Bob"), MakeUser("Cy")});
    Program& q = g.P();
    Editor editor(q);
    RegisterEditorCommands(editor);
    const std::vector<std::uint8_t> oldPointers = test::ReadFileBytes(q.names.pointerFile);
    // This renames Bob in the user file only. The pointer file still says "Bob" until a rebuild
    // reads the users again, so the name in it shows whether one took place.
    editor.commands.character['Z'] = [](Editor& running) {
      Program& r = running.program;
      r.recordBuffer.userName.Assign("Bobby");
      r.WriteUser(CurrentIndex(r));
    };
    // Row 24 as the command leaves it, before the loop's prompt covers it again.
    std::string row24;
    // The registered command is copied before its place in the table is taken; a wrapper that
    // looked it up at run time would call itself without end.
    const Command rebuild = editor.commands.extended[kF2];
    editor.commands.extended[kF2] = [rebuild, &row24, &g](Editor& r) {
      rebuild(r);
      row24 = g.Row(24);
    };
    // The script moves to Bob at index 1, renames him, starts the rebuild, answers its question
    // and quits.
    g.backend.Type("+Z");
    g.backend.TypeExtended(kF2);
    g.backend.TypeCodes({c.answer});
    g.backend.Type("Q");
    RunRecordEditor(editor);

    EXPECT_NE(row24.find(c.question), std::string::npos) << row24;
    const std::vector<std::uint8_t> pointers = test::ReadFileBytes(q.names.pointerFile);
    ASSERT_EQ(pointers.size(), 3 * kPointerRecordSize);
    const PointerRecord second = DecodePointerRecord(&pointers[kPointerRecordSize]);
    EXPECT_EQ(second.userName.Text(), c.rebuilt ? "Bobby" : "Bob");
    if (!c.rebuilt) {
      // A refused rebuild has to leave the pointer file as it was, byte for byte.
      EXPECT_EQ(pointers, oldPointers);
    }
    // Whatever the rebuild read, the sysop is still on the record of before; after a
    // rebuild it is read again, so the screen shows the name on disk.
    EXPECT_EQ(CurrentIndex(q), 1);
    EXPECT_EQ(g.Row(1, 30, 46), "Record No. 2 of 3");
    EXPECT_EQ(g.Row(2, 20, 24), c.rebuilt ? "Bobby" : "Bob  ");
  }
}

TEST_F(EditorLoopTest, RebuildLastMessageFileAsksFirst) {
  struct Case {
    int answer;
    bool rebuilt;
    std::string row24;  // as the command leaves it
  };
  const std::vector<Case> cases = {
      {'n', false, "                    Rebuild Last Msg File, Correct? [Y/n]  No!"},
      {27, false, "                    Rebuild Last Msg File, Correct? [Y/n]"},
      {13, true, "                   TBUSERS.MSG rebuilt: 2 records written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ProgramFixture g;
    g.WriteAndOpenFiles({MakeUser("Ann"), MakeUser("Bob")});
    Program& q = g.P();
    Editor editor(q);
    RegisterEditorCommands(editor);
    std::string row24;
    const Command rebuild = editor.commands.extended[kAltF2];
    editor.commands.extended[kAltF2] = [rebuild, &row24, &g](Editor& r) {
      rebuild(r);
      row24 = g.Row(24);
    };
    g.backend.Type("+");
    g.backend.TypeExtended(kAltF2);
    g.backend.TypeCodes({c.answer});
    g.backend.Type("Q");
    RunRecordEditor(editor);

    // The whole row is compared, so the leading blanks in the table are part of the expectation.
    EXPECT_EQ(row24, Padded(c.row24));
    // The saved copy of the old message file appears only when the rebuild was confirmed.
    EXPECT_EQ(test::FileExists(q.names.savedMessages), c.rebuilt);
    EXPECT_EQ(CurrentIndex(q), 1);
  }
}

TEST_F(EditorLoopTest, AfterARebuildTheMovesStartFromTheShownRecord) {
  Start(5);
  // To record 3, rebuild the last-message file (which reads to the end), then one on.
  Run({'+', '+', -kAltF2, 13, '+', 'Q'});
  EXPECT_TRUE(test::FileExists(p.names.savedMessages));
  EXPECT_EQ(test::ReadFileBytes(p.names.lastMessageFile).size(), 5 * kLastMessageRecordSize);
  EXPECT_EQ(CurrentIndex(p), 3);
  EXPECT_EQ(ShownName(), "User 4    ");

  Run({'+', '+', '+', '+', -kF2, 13, '-', 'Q'});  // from the last record: the rebuild ends there
  EXPECT_EQ(CurrentIndex(p), 3);
}

TEST_F(EditorLoopTest, AShorterFileBringsTheScreenToItsLastRecord) {
  struct Case {
    int from;
    int keep;
    int shown;  // -1: nothing shown
  };
  // A pass that leaves the file with `keep` records and its position behind them.
  const std::vector<Case> cases = {{3, 2, 1}, {1, 2, 1}, {0, 4, 0}, {2, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " keep " + std::to_string(c.keep));
    ProgramFixture g;
    std::vector<UserRecord> users = NumberedUsers(5);
    g.WriteAndOpenFiles(users);
    Program& q = g.P();
    Editor editor(q);
    RegisterEditorCommands(editor);
    editor.commands.character['Z'] = [&users, keep = c.keep](Editor& running) {
      Program& r = running.program;
      // Create has to leave an empty file under the same name, so that after the loop it holds
      // exactly the kept records.
      ASSERT_EQ(r.userFile.Create(r.names.userFile, kUserRecordSize), 0);
      for (int i = 0; i < keep; ++i) {
        r.recordBuffer = users[static_cast<std::size_t>(i)];
        r.WriteUser(i);
      }
    };
    for (int i = 0; i < c.from; ++i) g.backend.Type("+");
    g.backend.Type("ZQ");
    const int bellsBefore = g.backend.Bells();
    RunRecordEditor(editor);
    EXPECT_EQ(g.backend.Bells(), bellsBefore);
    if (c.shown >= 0) {
      EXPECT_EQ(CurrentIndex(q), c.shown);
      EXPECT_EQ(g.Row(1, 30, 46), "Record No. " + std::to_string(c.shown + 1) + " of " +
                                      std::to_string(c.keep));
    } else {
      EXPECT_EQ(q.userFile.Count(), 0);
    }
  }
}

TEST_F(EditorLoopTest, MovesCountTheRecordsAnotherProgramAppendedMeanwhile) {
  struct Case {
    int from;
    int key;
    int to;
  };
  // A restore or the BBS appends a sixth user while the editor shows one of five.
  const std::vector<Case> cases = {{1, -kEnd, 5}, {1, -kPgDn, 5}, {0, '-', 5}, {4, '+', 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
    ProgramFixture g;
    std::vector<UserRecord> users = NumberedUsers(5);
    g.WriteAndOpenFiles(users);
    Program& q = g.P();
    Editor editor(q);
    RegisterEditorCommands(editor);
    editor.commands.character['Z'] = [](Editor& running) {
      Program& r = running.program;
      UserRecordBytes bytes{};
      EncodeUserRecord(MakeUser("User 6"), bytes.data());
      // Writing through a separate stream bypasses the program's own file object, as another
      // process would. The stream closes when the command returns, so the sixth record is in the
      // file before the next key is handled.
      std::ofstream out(r.names.userFile, std::ios::binary | std::ios::app);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    for (int i = 0; i < c.from; ++i) g.backend.Type("+");
    g.backend.Type("Z");
    if (c.key < 0) {
      g.backend.TypeExtended(-c.key);
    } else {
      g.backend.TypeCodes({c.key});
    }
    g.backend.Type("Q");
    RunRecordEditor(editor);
    EXPECT_EQ(CurrentIndex(q), c.to);
    EXPECT_EQ(g.Row(1, 30, 46), "Record No. " + std::to_string(c.to + 1) + " of 6");
    EXPECT_EQ(g.Row(2, 20, 25), "User " + std::to_string(c.to + 1));
  }
}

}  // namespace
}  // namespace tb
