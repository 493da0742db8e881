/*
 * Checks the journal from the bottom up: base64 text, one entry as one line, then whole files
 * written by one or several writers. Filled and Change make entries with known content, so a test
 * sets just the parts it is about. The file tests give a Journal its path, call Append, which puts
 * the id into the caller's own entry, and then look at the file through ReadJournal or byte by
 * byte.
 */
#include "core/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/journal_entry.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Each byte is the seed plus 31 times its index, kept to eight bits: seed 1 gives 1, 32, 63 and so
// on, and at index 9 wraps from 280 to 24. Two seeds differ at each position, so a before record
// mistaken for an after record shows at once.
UserRecordBytes Filled(std::uint8_t seed) {
  UserRecordBytes bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
  return bytes;
}

JournalEntry Change(const std::string& name) {
  JournalEntry entry;
  entry.time = "2026-12-25T18:03:07+01:00";
  entry.by = "edit S";
  entry.record = 3;
  entry.name = name;
  entry.fields = {{"Security Level", "10", "20"}};
  entry.before = Filled(1);
  entry.after = Filled(2);
  return entry;
}

TEST(Base64, RoundTripsEveryLengthAndRefusesWhatIsNoBase64) {
  std::vector<std::uint8_t> bytes;
  // The check comes before the push, so the lengths are 0 to 7 and each remainder by three, which
  // decides the padding, is met at least twice.
  for (int n = 0; n < 8; ++n) {
    std::string text;
    AppendBase64(text, bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(DecodeBase64(text), bytes) << text;
    bytes.push_back(static_cast<std::uint8_t>(0xF0 + n));
  }
  std::string text;
  AppendBase64(text, std::vector<std::uint8_t>{'M', 'a'});
  EXPECT_EQ(text, "TWE=");
  // In turn: a length that is no multiple of four, padding before a digit, a character outside the
  // alphabet, and padding in the middle of the text.
  for (const char* bad : {"TWE", "TW=E", "T*E=", "TWE=TWE="}) EXPECT_FALSE(DecodeBase64(bad)) << bad;
}

TEST(JournalEntryFormat, RoundTripsWithEscapesNullsAndAMessageRecord) {
  JournalEntry entry = Change("Ann \"Quote\" \\ Back\tTab");
  entry.id = 7;
  LastMessageRecordBytes msg{};
  msg[5] = 0xFF;
  entry.msg = msg;
  // An absent record is written as null, not left out; the next test has a line without the after
  // field refused.
  entry.after.reset();
  entry.pack = 5;
  const std::string line = EncodeJournalEntry(entry);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("\"after\":null"), std::string::npos);
  EXPECT_EQ(ParseJournalEntry(line), entry);
}

TEST(JournalEntryFormat, RefusesLinesThatAreNoWholeEntry) {
  const std::string line = EncodeJournalEntry([] {
    JournalEntry e = Change("Ann");
    e.id = 1;
    return e;
  }());
  const std::string cases[] = {
      line.substr(0, line.size() - 1),        // cut short
      line.substr(0, line.size() / 2),        // cut in a base64 text
      "garbage",
      "",
      line + "x",                             // something behind the object
      "{\"id\":1,\"by\":\"edit\",\"before\":null}",  // no after
  };
  for (const std::string& bad : cases) EXPECT_FALSE(ParseJournalEntry(bad)) << bad;
  // A base64 text of the wrong length is no record.
  std::string shortBytes = line;
  // The 10 steps over the key, its colon and the opening quote, so the first four base64
  // characters go. What is left is still a multiple of four and decodes, but three bytes short, so
  // only the record's length can give it away.
  shortBytes.replace(shortBytes.find("\"before\":\"") + 10, 4, "");
  EXPECT_FALSE(ParseJournalEntry(shortBytes));
}

struct JournalFixture {
  TempDir dir;
  host::PosixFileSystem fs;
  std::string Path() const { return dir.File("TBUSERS.JNL"); }
  JournalContents Read() { return ReadJournal(fs, Path(), true); }
};

TEST(JournalFile, IsCreatedPrivateAndNumbersEntriesAcrossProcessesAndRuns) {
  JournalFixture f;
  {
    Journal journal(f.fs);
    journal.SetPath(f.Path());
    JournalEntry a = Change("Ann");
    ASSERT_EQ(journal.Append(a), 0);
    EXPECT_EQ(a.id, 1);
    // Another writer appended behind our back: our next id follows its.
    Journal other(f.fs);
    other.SetPath(f.Path());
    std::vector<JournalEntry> two = {Change("Bob"), Change("Cy")};
    // Holds the place of an id not known yet: Append replaces it with the id of the first entry of
    // the same call, here 2 in the entry whose own id is 3.
    two[0].pack = kPackOfThisAppend;
    two[1].pack = kPackOfThisAppend;
    ASSERT_EQ(other.Append(two), 0);
    EXPECT_EQ(two[1].id, 3);
    EXPECT_EQ(two[1].pack, 2);
    // The first journal wrote id 1 and the other one 2 and 3, so 4 comes only if Append looks at
    // the file again instead of counting on from its own last id.
    JournalEntry d = Change("Di");
    ASSERT_EQ(journal.Append(d), 0);
    EXPECT_EQ(d.id, 4);
  }
  struct stat st {};
  ASSERT_EQ(stat(f.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const JournalContents read = f.Read();
  ASSERT_EQ(read.entries.size(), 4u);
  EXPECT_TRUE(read.skipped.empty());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(read.entries[i].id, static_cast<std::int64_t>(i + 1));
  EXPECT_EQ(read.entries[3].name, "Di");
  EXPECT_EQ(read.entries[3].before, Filled(1));
}

TEST(JournalFile, ThreadsAppendingAtOnceNeverShareAnId) {
  JournalFixture f;
  constexpr int kWriters = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      Journal journal(f.fs);  // its own open, as a second process has
      journal.SetPath(f.Path());
      for (int i = 0; i < kEach; ++i) {
        JournalEntry e = Change("Ann");
        ASSERT_EQ(journal.Append(e), 0);
      }
    });
  }
  for (auto& t : writers) t.join();
  const JournalContents read = f.Read();
  ASSERT_EQ(read.entries.size(), static_cast<std::size_t>(kWriters * kEach));
  // The ids must be 1 to 100 in file order, so a gap, a repeat or an entry written out of turn
  // fails here.
  for (std::size_t i = 0; i < read.entries.size(); ++i) EXPECT_EQ(read.entries[i].id, static_cast<std::int64_t>(i + 1));
}

TEST(JournalFile, ACutLastLineAndGarbageAreSkippedAndTheNextEntryStartsOnItsOwnLine) {
  JournalFixture f;
  JournalEntry first = Change("Ann");
  first.id = 41;
  const std::string whole = EncodeJournalEntry(first) + "\n";
  WriteText(f.Path(), whole + "not json\n" + whole.substr(0, 100));
  Journal journal(f.fs);
  journal.SetPath(f.Path());
  JournalEntry next = Change("Bob");
  ASSERT_EQ(journal.Append(next), 0);
  EXPECT_EQ(next.id, 42);  // after the last entry that could be read
  const std::string text = FileText(f.Path());
  // Nine is the length of the garbage line with its break, and the final 1 is the line break that
  // Append put behind the cut piece. The old bytes stay as they were.
  EXPECT_EQ(text.substr(0, whole.size() + 9 + 100 + 1), whole + "not json\n" + whole.substr(0, 100) + "\n");
  EXPECT_EQ(text.back(), '\n');
  const JournalContents read = f.Read();
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[1].name, "Bob");
  EXPECT_EQ(read.skipped, (std::vector<std::string>{"TBUSERS.JNL line 2 is not a journal entry; skipped",
                                                    "TBUSERS.JNL line 3 is not a journal entry; skipped"}));
}

TEST(JournalFile, TheLastIdIsFoundBehindALongTailOfGarbage) {
  JournalFixture f;
  JournalEntry first = Change("Ann");
  first.id = 9;
  WriteText(f.Path(), EncodeJournalEntry(first) + "\n" + std::string(40000, 'x') + "\n");
  Journal journal(f.fs);
  journal.SetPath(f.Path());
  JournalEntry next = Change("Bob");
  ASSERT_EQ(journal.Append(next), 0);
  EXPECT_EQ(next.id, 10);
}

TEST(JournalFile, ALinkAFifoOrADirectoryIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* what;
    // Puts the object at the path before the journal is opened. The link points to a file that
    // does not exist, so creating through it would make that file, which the check for "elsewhere"
    // would show.
    std::function<void(const std::string& path, const std::string& dir)> make;
    int error;
  } cases[] = {
      {"symbolic link", [](const std::string& p, const std::string& d) { ASSERT_EQ(symlink((d + "/elsewhere").c_str(), p.c_str()), 0); }, ELOOP},
      {"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, host::kNotRegularFile},
      {"directory", [](const std::string& p, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, EISDIR},
  };
  for (const Case& c : cases) {
    JournalFixture f;
    c.make(f.Path(), f.dir.Path());
    Journal journal(f.fs);
    journal.SetPath(f.Path());
    JournalEntry e = Change("Ann");
    EXPECT_EQ(journal.Append(e), c.error) << c.what;
    EXPECT_FALSE(test::FileExists(f.dir.File("elsewhere"))) << c.what;
    EXPECT_EQ(f.Read().error, c.error) << c.what;
    EXPECT_NE(JournalRefusal(c.error).find("nothing changed"), std::string::npos);
  }
}

TEST(JournalFile, AFailedAppendIsCutBackToWholeLines) {
  JournalFixture f;
  test::TestFileSystem fs;
  Journal journal(fs);
  journal.SetPath(f.Path());
  JournalEntry a = Change("Ann");
  ASSERT_EQ(journal.Append(a), 0);
  // Taken after one good append and before the failure is set, so the file must come back to
  // exactly one whole line.
  const std::string before = FileText(f.Path());
  fs.Fail({test::FileOperation::Write, 1, ENOSPC, true});
  JournalEntry b = Change("Bob");
  EXPECT_EQ(journal.Append(b), ENOSPC);
  EXPECT_EQ(FileText(f.Path()), before);
}

}  // namespace
}  // namespace tb
