// tbusers --history: the journal newest first, read from its end back, with the lines that
// hold no entry named by their number from the first line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/journal_entry.h"
#include "host/report_output.h"
#include "jobs/journal_history.h"
#include "support/program_fixture.h"

namespace tb::test {
namespace {

// Keeps the report in memory, where a test can compare it whole; 0 from Write and Finish reports
// success.
class TextOutput final : public host::ReportOutput {
 public:
  int Write(const char* data, std::size_t n) override {
    text.append(data, n);
    return 0;
  }
  int Finish() override { return 0; }
  std::string Name() const override { return "standard output"; }
  std::string text;
};

// Makes an entry whose time, record and before image all follow from id: 3 gives 18:03 and record
// 5. The id has to be a single digit, as it supplies the last digit of the minutes.
JournalEntry Entry(std::int64_t id, const std::string& by, const std::string& name, std::vector<FieldChange> fields) {
  JournalEntry e;
  e.id = id;
  e.time = "2026-12-25T18:0" + std::to_string(id) + ":00+01:00";
  e.by = by;
  e.record = static_cast<std::int32_t>(id + 2);
  e.name = name;
  e.fields = std::move(fields);
  e.before.emplace();
  e.before->fill(static_cast<std::uint8_t>(id));
  e.after.emplace();
  return e;
}

struct HistoryFixture {
  TempDir dir;
  host::PosixFileSystem fs;
  std::vector<std::string> problems;
  TextOutput out;
  int Show(std::vector<std::string> words) {
    // Puts the switch in front, so the tests pass only the words that follow it.
    words.insert(words.begin(), "--history");
    return ShowJournalHistory(fs, dir.Path(), words, out, problems);
  }
};

TEST(JournalHistory, NewestFirstWithTheLinesSkippedNumberedFromTheFirst) {
  const JournalEntry level = Entry(1, "edit S", "Ann Expired", {{"Security Level", "20", "5"}, {"Password", "OLD", "NEW"}});
  JournalEntry removed = Entry(2, "pack", "Bob Gone", {});
  // Without an after image or field changes the entry is listed as a removal, with the command
  // that restores it.
  removed.after.reset();
  removed.msg.emplace();
  JournalEntry undo = Entry(3, "undo", "Ann Expired", {{"Security Level", "5", "20"}});
  undo.undoes = 1;
  const std::vector<JournalEntry> entries = {level, removed, undo};
  const std::string text = EncodeJournalEntry(level) + "\nnot json\n" + EncodeJournalEntry(removed) + "\n\n" +
                           EncodeJournalEntry(undo) + "\n" + EncodeJournalEntry(undo).substr(0, 50);

  HistoryFixture f;
  std::ofstream(f.dir.File("TBUSERS.JNL"), std::ios::binary) << text;
  EXPECT_EQ(f.Show({}), 0);
  EXPECT_EQ(f.out.text,
            "3  12-25-26 18:03  undo 1  record 5  Ann Expired  Security Level: 5 -> 20\n"
            "2  12-25-26 18:02  pack  record 4  Bob Gone  removed (tbusers --restore 2)\n"
            "1  12-25-26 18:01  edit S  record 3  Ann Expired  Security Level: 20 -> 5\n"
            "1  12-25-26 18:01  edit S  record 3  Ann Expired  Password: ******** -> ********\n");
  EXPECT_EQ(f.problems, (std::vector<std::string>{"TBUSERS.JNL line 2 is not a journal entry; skipped",
                                                  "TBUSERS.JNL line 6 is cut short; skipped"}));

  HistoryFixture ann;
  std::ofstream(ann.dir.File("TBUSERS.JNL"), std::ios::binary) << text;
  // The name matches whatever its case, and --json gives the entries as they are encoded, one line
  // each however many fields changed.
  EXPECT_EQ(ann.Show({"ann expired", "--json", "--with-passwords"}), 0);
  EXPECT_EQ(ann.out.text, EncodeJournalEntry(undo) + "\n" + EncodeJournalEntry(level) + "\n");
}

TEST(JournalHistory, NoJournalIsAnEmptyHistoryAndALinkIsNotRead) {
  HistoryFixture f;
  EXPECT_EQ(f.Show({}), 0);
  EXPECT_EQ(f.out.text, "");
  EXPECT_TRUE(f.problems.empty());
  // The target does not exist, yet the link itself is refused; it does not pass for a missing
  // journal, which returned 0 above.
  ASSERT_EQ(symlink("elsewhere", f.dir.File("TBUSERS.JNL").c_str()), 0);
  EXPECT_EQ(f.Show({}), 1);
  EXPECT_EQ(f.problems, std::vector<std::string>{"TBUSERS.JNL is a symbolic link; not read"});
}

}  // namespace
}  // namespace tb::test
