// Start-up: the file set opened, created or rebuilt on the sysop's answers, in a fixed order,
// and never a question in a run with arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/app_test_support.h"
#include "core/program.h"
#include "core/user_record.h"

namespace tb::test {
namespace {

std::size_t FileSize(const std::string& path) { return ReadFileBytes(path).size(); }

TEST(StartUpChecks, EmptyDirectoryAnsweredYesThreeTimesCreatesTheFileSetAndDrawsTheTemplate) {
  StartUpRun run;
  // Keys typed ahead behind the answers are dropped before the editor sees them.
  run.Type("YyYxq");
  StartUpChecks(run.P());

  EXPECT_TRUE(InOrder(run.Plain(), {"TBUSERS.DAT not found!\r\n", "Do you wish to create one? [y/N] Yes!",
                                    "TBUSERS.PTR not found!\r\n", "Do you wish to create one? [y/N] Yes!",
                                    "TBUSERS.MSG not found!\r\n", "Do you wish to create one? [y/N] Yes!"}))
      << run.Plain();
  // One dot for the one record, and the next message goes on behind it on the same line;
  // the last-message build announces itself on a line of its own.
  EXPECT_NE(run.Plain().find("Yes!\r\nBuilding pointer file!  Please stand by....TBUSERS.MSG not found!\r\n"),
            std::string::npos)
      << run.Plain();
  EXPECT_NE(run.Plain().find("[y/N] Yes!\r\nBuilding TBUSERS.MSG, please stand by...\r\n"), std::string::npos)
      << run.Plain();
  EXPECT_EQ(run.backend.memory.KeysLeft(), 0u);

  ASSERT_EQ(FileSize(run.File("TBUSERS.DAT")), kUserRecordSize);
  ASSERT_EQ(FileSize(run.File("TBUSERS.PTR")), kPointerRecordSize);
  ASSERT_EQ(FileSize(run.File("TBUSERS.MSG")), kLastMessageRecordSize);
  const UserRecord first = DecodeUserRecord(ReadFileBytes(run.File("TBUSERS.DAT")).data());
  EXPECT_EQ(first.userName.Text(), "Not Configured");
  EXPECT_EQ(first.cityState.Text(), "Not Configured");
  EXPECT_EQ(first.password.Text(), "SYSOP");
  EXPECT_EQ(first.phoneNumber.Text(), "000-000-0000");
  EXPECT_EQ(first.birthDate.Text(), "00-00-00");
  EXPECT_EQ(first.securityLevel, 10);
  EXPECT_EQ(first.lastTimeOn.Text(), "06-30-90 00:00");
  EXPECT_EQ(DecodePointerRecord(ReadFileBytes(run.File("TBUSERS.PTR")).data()).userName.Text(),
            "Not Configured");

  Program& p = run.P();
  EXPECT_TRUE(p.userFile.IsOpen());
  EXPECT_TRUE(p.pointerFile.IsOpen());
  EXPECT_TRUE(p.lastMessageFile.IsOpen());
  EXPECT_EQ(p.userCountAtStart, 1);
  EXPECT_TRUE(p.console.FullScreen());
  const std::size_t label = run.Row(2).find("User Name:");
  ASSERT_NE(label, std::string::npos) << run.Row(2);
  EXPECT_EQ(run.AttributeAt(static_cast<int>(label) + 1, 2) & 0x0F, 14);
}

TEST(StartUpChecks, MatchingFilesAreOpenedWithoutAWord) {
  StartUpRun run;
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  StartUpChecks(run.P());
  EXPECT_EQ(run.Plain(), "");
  EXPECT_EQ(run.P().userCountAtStart, 3);
  EXPECT_EQ(run.P().lastMessageFile.Count(), 3);
}

TEST(StartUpChecks, HomeDirectoryIsTheCurrentDirectory) {
  StartUpRun run;
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  run.P().SetHomeDirectory("/somewhere/else");
  StartUpChecks(run.P());
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(run.P().homeDirectory, buffer);
  EXPECT_EQ(run.P().names.userFile, std::string(buffer) + "/TBUSERS.DAT");
}

TEST(StartUpChecks, FilesAreFoundWhateverTheCaseOfTheirNames) {
  StartUpRun run;
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  ASSERT_EQ(rename(run.File("TBUSERS.DAT").c_str(), run.File("tbusers.dat").c_str()), 0);
  StartUpChecks(run.P());
  EXPECT_EQ(run.Plain(), "");
  EXPECT_EQ(run.P().userFile.Path(), run.File("tbusers.dat"));
}

TEST(StartUpChecks, ATrailingPartialRecordIsNotCounted) {
  StartUpRun run;
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
  std::vector<std::uint8_t> bytes = ReadFileBytes(run.File("TBUSERS.DAT"));
  bytes.resize(bytes.size() + 100, 0xAA);
  WriteFileBytes(run.File("TBUSERS.DAT"), bytes);
  StartUpChecks(run.P());
  // Three whole records against three pointers and three messages: nothing to ask.
  EXPECT_EQ(run.Plain(), "");
  EXPECT_EQ(run.P().userCountAtStart, 3);
}

TEST(StartUpChecks, DifferingCountsAnsweredYesRebuildTheCompanionFiles) {
  StartUpRun run;
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 1, 5);
  run.Type("yy");
  StartUpChecks(run.P());
  EXPECT_TRUE(InOrder(run.Plain(), {"TBUSERS.PTR does not correspond with TBUSERS.DAT!\r\n",
                                    "Do you wish to create a new TBUSERS.PTR? [y/N] Yes!",
                                    "TBUSERS.MSG does not correspond with TBUSERS.DAT!\r\n",
                                    "Do you wish to create a new TBUSERS.MSG? [y/N] Yes!"}))
      << run.Plain();
  EXPECT_EQ(FileSize(run.File("TBUSERS.PTR")), 3 * kPointerRecordSize);
  EXPECT_EQ(FileSize(run.File("TBUSERS.MSG")), 3 * kLastMessageRecordSize);
  const std::vector<std::uint8_t> pointers = ReadFileBytes(run.File("TBUSERS.PTR"));
  EXPECT_EQ(DecodePointerRecord(&pointers[2 * kPointerRecordSize]).userName.Text(), "Bob Brown");
  // The old last-message file is kept.
  EXPECT_EQ(FileSize(run.File("TBUSERS.$SG")), 5 * kLastMessageRecordSize);
}

TEST(StartUpChecks, TheRepairOfALastMessageFileOneRecordShortKeepsEveryOtherUsersPointers) {
  StartUpRun run;
  const std::vector<UserRecord> users{MakeUser("Ann One"), MakeUser("Bob Two"), MakeUser("Cy Three"),
                                      MakeUser("Di Four"), MakeUser("Ed Five")};
  WriteDataFiles(run.dir.Path(), users);
  // The BBS added Cy Three without a record: the old file holds the other four, each with
  // pointers of its own.
  std::vector<std::uint8_t> old;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    LastMessageRecord message;
    message.userName = users[i].userName;
    for (std::size_t c = 0; c < message.lastMessage.size(); ++c) {
      message.lastMessage[c] = static_cast<std::int32_t>(1000 * (i + 1) + c);
    }
    message.lastMessageFlag = 1;
    old.resize(old.size() + kLastMessageRecordSize);
    EncodeLastMessageRecord(message, &old[old.size() - kLastMessageRecordSize]);
  }
  WriteFileBytes(run.File("TBUSERS.MSG"), old);
  run.Type("y");
  StartUpChecks(run.P());

  const std::vector<std::uint8_t> repaired = ReadFileBytes(run.File("TBUSERS.MSG"));
  ASSERT_EQ(repaired.size(), 5 * kLastMessageRecordSize);
  const auto record = [](const std::vector<std::uint8_t>& bytes, std::size_t i) {
    return std::vector<std::uint8_t>(bytes.begin() + i * kLastMessageRecordSize,
                                     bytes.begin() + (i + 1) * kLastMessageRecordSize);
  };
  EXPECT_EQ(record(repaired, 0), record(old, 0));
  EXPECT_EQ(record(repaired, 1), record(old, 1));
  EXPECT_EQ(record(repaired, 3), record(old, 2));
  EXPECT_EQ(record(repaired, 4), record(old, 3));
  LastMessageRecord fresh;
  fresh.userName = users[2].userName;
  EXPECT_TRUE(DecodeLastMessageRecord(&repaired[2 * kLastMessageRecordSize]) == fresh);
  EXPECT_EQ(ReadFileBytes(run.File("TBUSERS.$SG")), old);
}

// A refused question ends the run with exit code 1 through the exit handler, and nothing
// after it happens.
struct Refusal {
  const char* name;
  int pointers;  // -1: no TBUSERS.PTR at all; like messages
  int messages;
  bool userFile;
  const char* keys;
  const char* lastLine;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class StartUpRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(StartUpRefusal, EndsWithCodeOneAndTheClosingScreen) {
  const Refusal& c = GetParam();
  StartUpRun run;
  if (c.userFile) WriteDataFiles(run.dir.Path(), ThreeUsers(), c.pointers, c.messages);
  const std::vector<std::uint8_t> pointersBefore =
      FileExists(run.File("TBUSERS.PTR")) ? ReadFileBytes(run.File("TBUSERS.PTR")) : std::vector<std::uint8_t>{};
  run.Type(c.keys);

  EXPECT_EQ(run.Run(), 1);
  EXPECT_NE(run.Plain().find(c.lastLine), std::string::npos) << run.Plain();
  EXPECT_EQ(run.fatalLine, "");
  EXPECT_EQ(run.Row(7, 16, 61), "MAINTAIN TAMBRELL BBS USERS FILE - Version 1.2");
  EXPECT_EQ(FileExists(run.File("TBUSERS.DAT")), c.userFile);
  EXPECT_EQ(FileExists(run.File("TBUSERS.PTR")), c.pointers >= 0);
  if (c.pointers >= 0) {
    EXPECT_EQ(ReadFileBytes(run.File("TBUSERS.PTR")), pointersBefore);
  }
  EXPECT_EQ(FileExists(run.File("TBUSERS.MSG")), c.messages >= 0);
  EXPECT_FALSE(FileExists(run.File("TBUSERS.$SG")));
}

INSTANTIATE_TEST_SUITE_P(
    Questions, StartUpRefusal,
    ::testing::Values(
        Refusal{"NoUserFileN", -1, -1, false, "N", "TBUSERS.DAT not found!"},
        Refusal{"NoUserFileEsc", -1, -1, false, "\x1b", "Do you wish to create one? [y/N] "},
        Refusal{"NoUserFileEnter", -1, -1, false, "\r", "[y/N] No!"},
        Refusal{"NoPointerFileN", -1, 3, true, "n", "TBUSERS.PTR not found!"},
        Refusal{"PointerCountEsc", 2, 3, true, "\x1b", "TBUSERS.PTR does not correspond with TBUSERS.DAT!"},
        Refusal{"NoMessageFileN", 3, -1, true, "N", "TBUSERS.MSG not found!"},
        Refusal{"MessageCountXThenEnter", 3, 4, true, "x\r", "TBUSERS.MSG does not correspond with TBUSERS.DAT!"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Files this account may read but not write (a backup copy, another account's board) whose
// companions are out of step or missing: what is wrong is said, and that the files cannot be
// changed; no rebuild is offered, since it could only end in a file error. Exit code 1.
TEST(StartUpChecks, ReadOnlyFilesOutOfStepAreNamedAndNothingIsOffered) {
  struct Case {
    const char* readOnly;
    int pointers;  // as in Refusal
    int messages;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"TBUSERS.DAT", 2, 3, "TBUSERS.PTR does not correspond with TBUSERS.DAT!"},
      {"TBUSERS.DAT", 3, 2, "TBUSERS.MSG does not correspond with TBUSERS.DAT!"},
      {"TBUSERS.DAT", -1, 3, "TBUSERS.PTR not found!"},
      {"TBUSERS.DAT", 3, -1, "TBUSERS.MSG not found!"},
      {"TBUSERS.PTR", 2, 3, "TBUSERS.PTR does not correspond with TBUSERS.DAT!"},
      {"TBUSERS.MSG", 3, 4, "TBUSERS.MSG does not correspond with TBUSERS.DAT!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.readOnly) + ": " + c.problem);
    StartUpRun run;
    WriteDataFiles(run.dir.Path(), ThreeUsers(), c.pointers, c.messages);
    run.fs.failOpen = c.readOnly;  // opening it for writing is refused (EACCES)
    std::vector<std::vector<std::uint8_t>> before;
    for (const char* name : {"TBUSERS.DAT", "TBUSERS.PTR", "TBUSERS.MSG"}) {
      before.push_back(FileExists(run.File(name)) ? ReadFileBytes(run.File(name)) : std::vector<std::uint8_t>{});
    }
    run.Type("YYY");
    const std::string reason = std::string(c.readOnly) + " is read-only: the files cannot be changed.";
    EXPECT_EQ(run.Run(), 1);
    EXPECT_TRUE(InOrder(run.Plain(), {std::string(c.problem) + "\r\n", reason + "\r\n"})) << run.Plain();
    // Said again below the closing screen, which covers the lines above.
    EXPECT_EQ(run.fatalLine, "tbusers: " + std::string(c.problem) + "\ntbusers: " + reason);
    EXPECT_EQ(run.Plain().find("Do you wish"), std::string::npos) << run.Plain();
    EXPECT_EQ(run.Row(7, 16, 61), "MAINTAIN TAMBRELL BBS USERS FILE - Version 1.2");
    std::size_t i = 0;
    for (const char* name : {"TBUSERS.DAT", "TBUSERS.PTR", "TBUSERS.MSG"}) {
      EXPECT_EQ(FileExists(run.File(name)) ? ReadFileBytes(run.File(name)) : std::vector<std::uint8_t>{}, before[i++])
          << name;
    }
    EXPECT_FALSE(FileExists(run.File("TBUSERS.$SG")));
  }
}

TEST(StartUpChecks, EscAnswersWithoutAnEcho) {
  StartUpRun run;
  run.Type("\x1b");
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.Plain().find("No!"), std::string::npos);
  EXPECT_EQ(run.Plain().find("Yes!"), std::string::npos);
}

// A file that is there but cannot be opened is never offered for creation (that would
// replace it): the run ends as on any fatal file error, naming the file and the error.
TEST(StartUpChecks, AnExistingFileThatCannotBeOpenedIsAFatalErrorNotAMissingFile) {
  for (const char* name : {"TBUSERS.DAT", "TBUSERS.PTR", "TBUSERS.MSG"}) {
    StartUpRun run;
    WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, 3);
    const std::vector<std::uint8_t> before = ReadFileBytes(run.File(name));
    run.fs.failOpen = name;
    run.fs.openError = EIO;  // a file only this account may not write is opened read-only instead
    run.Type("YYY");
    EXPECT_EQ(run.Run(), EIO) << name;
    EXPECT_EQ(run.Plain().find("not found"), std::string::npos) << name;
    EXPECT_NE(run.fatalLine.find(name), std::string::npos) << run.fatalLine;
    EXPECT_EQ(ReadFileBytes(run.File(name)), before) << name;
  }
}

// A user file that could not be written whole (a full disk) is not left behind: the next start
// finds none and asks again. A new user file is for the sysop only.
TEST(StartUpChecks, ANewUserFileIsPrivateAndOneNotWrittenWholeIsGoneSoTheNextStartAsksAgain) {
  {
    StartUpRun run;
    run.fs.failWritesOn = "TBUSERS.DAT";
    run.Type("Y");
    EXPECT_EQ(run.Run(), ENOSPC);
    EXPECT_NE(run.fatalLine.find("TBUSERS.DAT"), std::string::npos) << run.fatalLine;
    // Nothing at all is left: the directory is as empty as before, so the next start (here in
    // an empty directory of its own) is the same as the first.
    EXPECT_TRUE(std::filesystem::is_empty(run.dir.Path()));

    StartUpRun next;
    next.Type("N");
    EXPECT_EQ(next.Run(), 1);
    EXPECT_NE(next.Plain().find("TBUSERS.DAT not found!\r\nDo you wish to create one? [y/N] "),
              std::string::npos)
        << next.Plain();
  }
  StartUpRun run;
  run.Type("YYY");
  StartUpChecks(run.P());
  struct stat st;
  ASSERT_EQ(stat(run.File("TBUSERS.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With arguments nobody is asked anything: an empty key script makes any question fail.
TEST(StartUpWithArguments, AMissingUserFileEndsWithCodeOneAndNothingElse) {
  StartUpRun run({"/C", "5"});
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.Plain(), "TBUSERS.DAT not found!\r\n");
  EXPECT_FALSE(FileExists(run.File("TBUSERS.DAT")));
  EXPECT_FALSE(run.P().console.FullScreen());
}

TEST(StartUpWithArguments, AMissingPointerFileEndsWithCodeOne) {
  StartUpRun run({"/C", "5"});
  WriteDataFiles(run.dir.Path(), ThreeUsers(), -1, 3);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.Plain(), "TBUSERS.PTR not found!\r\n");
  EXPECT_FALSE(FileExists(run.File("TBUSERS.PTR")));
}

TEST(StartUpWithArguments, AMissingLastMessageFileIsNoObstacleToAJob) {
  StartUpRun run({"/C", "5"});
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 3, -1);
  StartUpChecks(run.P());
  EXPECT_EQ(run.Plain(), "");
  EXPECT_FALSE(run.P().lastMessageFile.IsOpen());
  EXPECT_TRUE(run.P().userFile.IsOpen());
  EXPECT_TRUE(run.P().pointerFile.IsOpen());
}

TEST(StartUpWithArguments, DifferingCountsAreNotReported) {
  StartUpRun run({"/C", "5"});
  WriteDataFiles(run.dir.Path(), ThreeUsers(), 1, 7);
  StartUpChecks(run.P());
  EXPECT_EQ(run.Plain(), "");
  EXPECT_EQ(run.P().userCountAtStart, 3);
  EXPECT_FALSE(run.P().console.FullScreen());
}

TEST(StartUpWithArguments, TheRootDirectoryGivesAnEmptyHomeDirectory) {
  if (FileExists("/TBUSERS.DAT") || FileExists("/tbusers.dat")) GTEST_SKIP() << "a user file in /";
  ProgramFixture fixture({"/C", "5"});
  CurrentDirectory root("/");
  EXPECT_EQ(RunTbusers(fixture.P()), 1);
  EXPECT_EQ(fixture.P().homeDirectory, "");
  EXPECT_EQ(fixture.P().names.userFile, "/TBUSERS.DAT");
  EXPECT_EQ(fixture.P().names.lastMessageFile, "/TBUSERS.MSG");
}

}  // namespace
}  // namespace tb::test
