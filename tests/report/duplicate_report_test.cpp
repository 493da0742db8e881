// tbusers --duplicates: the groups of a small file, against the pairs the editor's F6 shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/dos_codes.h"
#include "maintenance/maintenance_fixture.h"
#include "host/file_system.h"
#include "host/report_output.h"
#include "report/duplicate_report.h"
#include "support/test_file_system.h"

namespace tb::test {
namespace {

using Pair = std::pair<int, int>;  // record numbers as the editor shows them

// Phones A B A C B A D (empty) (empty): groups {1,3,6}, {2,5}, {8,9}; 3 + 1 + 1 pairs.
std::vector<UserRecord> SharedPhones() {
  // Entry i belongs to record i + 1, so the phone at index 0 is that of record 1. The two empty
  // phones at the end make a group of their own.
  const char* phones[] = {"515-555-0101", "515-555-0102", "515-555-0101", "515-555-0103", "515-555-0102",
                          "515-555-0101", "515-555-0104", "", ""};
  const char* names[] = {"Ann Able", "Bob Baker", "Cy Cole", "Di Dunn", "Ed Ernst",
                         "Flo Fay", "Gus Gray", "Hal Hunt", "Ida Ives"};
  std::vector<UserRecord> users;
  for (int i = 0; i < 9; ++i) {
    // Even indexes share one password, which gives records 1, 3, 5, 7 and 9: 5 records and 5 * 4 /
    // 2 = 10 pairs. The odd ones get OWN1, OWN3 and so on, which match nothing.
    users.push_back(MakeUser(names[i], "Springfield, IL", i % 2 == 0 ? "SHARED" : "OWN" + std::to_string(i)));
    users.back().phoneNumber.Assign(phones[i]);
  }
  return users;
}

// The records of each group, as the text report lists them.
std::vector<std::vector<int>> GroupsListed(const std::string& report) {
  std::vector<std::vector<int>> groups;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    // A blank line stands before each group, so it opens a new entry. The summary line comes
    // before the first blank one and is passed over.
    if (line.empty()) groups.emplace_back();
    // The prefix is 9 characters long, and stoi stops at the spaces before the name, so digits in
    // a name do no harm. The check for an empty list keeps back() valid if a record line came
    // before a blank one.
    if (line.rfind("  record ", 0) == 0 && !groups.empty()) groups.back().push_back(std::stoi(line.substr(9)));
  }
  return groups;
}

// Report and EditorPairs work on the same data directory, so a test can hold the groups of the
// report against what the editor shows for the same records.
class DuplicateReport : public MaintenanceTest {
 protected:
  DuplicateReportOutcome Report(DuplicateKind kind, bool json = false, bool withPasswords = false) {
    TestFileSystem fs;
    return ReportDuplicates(fs, f.dir.Path(), {kind, json, withPasswords});
  }

  // Every pair F6 shows, one key each, and the count it ends with.
  std::vector<Pair> EditorPairs(int pairs) {
    Extended(kF6);
    // One key more than there are pairs: the last one is for the closing count, which
    // EverPresented looks for below.
    Type(std::string(static_cast<std::size_t>(pairs) + 1, 'z'));
    RunEditor();
    std::vector<Pair> shown;
    for (const host::ScreenGrid& screen : log.AtKeys()) {
      const std::string window = RowOf(screen, 14, 8, 52);
      // Screens without this window are skipped. The prefix is 15 characters long, so substr(15)
      // starts at the number of the second record; the first is read from row 1.
      if (window.rfind(">>> Record No. ", 0) != 0) continue;
      const Pair pair{std::stoi(RowOf(screen, 1, 41, 50)), std::stoi(window.substr(15))};
      // A pair still on the screen at the next key is taken once. Only a repeat right after itself
      // is dropped, so a pair shown again later would stay in the list and fail the comparison.
      if (shown.empty() || shown.back() != pair) shown.push_back(pair);
    }
    EXPECT_TRUE(EverPresented(std::to_string(pairs) + " duplicates found!"));
    return shown;
  }
};

TEST_F(DuplicateReport, GroupsHoldExactlyThePairsTheEditorShowsLargestFirst) {
  Start(SharedPhones());
  const DuplicateReportOutcome outcome = Report(kPhoneKind);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.error;
  const std::vector<std::vector<int>> groups = GroupsListed(outcome.report);
  // Largest first; of one size, in the order of their first records.
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{1, 3, 6}, {2, 5}, {8, 9}}));
  // 7 records are 3 + 2 + 2, counted once per group, while the pairs grow with the size of a
  // group: n * (n - 1) / 2.
  EXPECT_NE(outcome.report.find("3 values held by 7 records, 5 pairs for F6"), std::string::npos) << outcome.report;

  std::vector<Pair> fromGroups;
  for (const std::vector<int>& group : groups) {
    for (std::size_t a = 0; a < group.size(); ++a) {
      // Starting b after a gives each pair once with the lower number first: {1, 3, 6} becomes
      // (1,3), (1,6) and (3,6).
      for (std::size_t b = a + 1; b < group.size(); ++b) fromGroups.emplace_back(group[a], group[b]);
    }
  }
  // The groups come by size but the editor goes by record number, so (2,5) has to move between
  // (1,6) and (3,6) before the lists can be equal.
  std::sort(fromGroups.begin(), fromGroups.end());
  EXPECT_EQ(EditorPairs(5), fromGroups);
}

TEST_F(DuplicateReport, TextShowsEachValueOnceWithNumbersAndNamesAndHidesPasswords) {
  Start(SharedPhones());
  EXPECT_EQ(Report(kPhoneKind).report,
            "Shared phone numbers in 9 records: 3 values held by 7 records, 5 pairs for F6\n"
            "\n"
            "\"515-555-0101\": 3 records, 3 pairs\n"
            "  record 1  Ann Able\n"
            "  record 3  Cy Cole\n"
            "  record 6  Flo Fay\n"
            "\n"
            "\"515-555-0102\": 2 records, 1 pair\n"
            "  record 2  Bob Baker\n"
            "  record 5  Ed Ernst\n"
            "\n"
            "(empty): 2 records, 1 pair\n"
            "  record 8  Hal Hunt\n"
            "  record 9  Ida Ives\n");

  // Without the flag a label takes the place of the value, but the counts of the group stay.
  const std::string hidden = Report(kPasswordKind).report;
  EXPECT_EQ(hidden.find("SHARED"), std::string::npos) << hidden;
  EXPECT_NE(hidden.find("password (shown with --with-passwords): 5 records, 10 pairs"), std::string::npos) << hidden;
  EXPECT_NE(Report(kPasswordKind, false, true).report.find("\"SHARED\": 5 records, 10 pairs"), std::string::npos);
  // JSON hides the password by the same flag as the text does.
  EXPECT_EQ(Report(kPasswordKind, true).report.find("SHARED"), std::string::npos);
}

TEST_F(DuplicateReport, JsonIsOneDocumentWithTheSameGroups) {
  std::vector<UserRecord> users = SharedPhones();
  // The first three phones are A B A, which leaves the one group {1, 3}.
  users.resize(3);
  // A quote and a backslash in a name must come out escaped, or the document would not parse.
  users[2].userName.Assign("Cy \"Q\" Co\\le");
  Start(users);
  EXPECT_EQ(Report(kPhoneKind, true).report,
            "{\"kind\":\"phones\",\"records\":3,\"pairs\":1,\"groups\":[\n"
            "{\"value\":\"515-555-0101\",\"pairs\":1,\"records\":[{\"record\":1,\"name\":\"Ann Able\"},"
            "{\"record\":3,\"name\":\"Cy \\\"Q\\\" Co\\\\le\"}]}]}\n");
}

TEST_F(DuplicateReport, NoSharedValueAndAnUnreadableFile) {
  Start({MakeUser("Ann Able"), MakeUser("Bob Baker")});
  // Both users have the password MakeUser gives when none is named, so they form one group. The
  // hidden value has no "value" key at all, rather than an empty one.
  const DuplicateReportOutcome none = Report(kPasswordKind, true);
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.report, "{\"kind\":\"passwords\",\"records\":2,\"pairs\":1,\"groups\":[\n"
                         "{\"pairs\":1,\"records\":[{\"record\":1,\"name\":\"Ann Able\"},{\"record\":2,\"name\":\"Bob Baker\"}]}]}\n");

  std::vector<UserRecord> apart = {MakeUser("Ann Able"), MakeUser("Bob Baker")};
  // One changed date is enough to leave no shared value. The report is then its summary line
  // alone, without a blank line after it.
  apart[1].birthDate.Assign("01-01-70");
  WriteDataFiles(f.dir.Path(), apart);
  EXPECT_EQ(Report(kBirthDateKind).report,
            "Shared birth dates in 2 records: 0 values held by 0 records, 0 pairs for F5\n");

  TestFileSystem fs;
  const DuplicateReportOutcome missing = ReportDuplicates(fs, f.dir.Path() + "/nowhere", {kPhoneKind, false, false});
  // A file that cannot be read gives code 2, an empty report and an error that names the file.
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.report, "");
  EXPECT_NE(missing.error.find("TBUSERS.DAT"), std::string::npos) << missing.error;
}

// An output that keeps what it is given, write by write, and can be made to fail from a write on.
class WritesKept final : public host::ReportOutput {
 public:
  int Write(const char* data, std::size_t n) override {
    // A refused write is not kept, so the count stays where it is and later writes fail too. With
    // failFrom at 1 the first write succeeds and the second returns ENOSPC.
    if (failFrom >= 0 && static_cast<int>(writes.size()) >= failFrom) return ENOSPC;
    writes.emplace_back(data, n);
    return 0;
  }
  int Finish() override { return 0; }
  std::string Name() const override { return "standard output"; }
  int failFrom = -1;
  std::vector<std::string> writes;
};

TEST_F(DuplicateReport, ALargeReportIsWrittenInBlocksWholeAndAFailedWriteIsAnError) {
  // 3,000 users of one password and code page names: about 100 KB of text.
  std::vector<UserRecord> users;
  // Byte 0x81 is the u with two dots in code page 437; the report must show it as UTF-8.
  for (int i = 0; i < 3000; ++i) users.push_back(MakeUser("M\x81ller " + std::to_string(i + 1)));
  Start(users);
  TestFileSystem fs;
  WritesKept out;
  std::string error;
  ASSERT_EQ(WriteDuplicateReport(fs, f.dir.Path(), {kPasswordKind, false, false}, out, error), 0) << error;
  EXPECT_GT(out.writes.size(), 1u);
  std::string report;
  // The blocks are joined before they are read, as a line may be split between two of them.
  for (const std::string& write : out.writes) report += write;
  const std::vector<std::vector<int>> groups = GroupsListed(report);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(groups[0][static_cast<std::size_t>(i)], i + 1);
  // Numbers are padded to the widest one, 3000, with two spaces after it, so record 1 has five
  // spaces before its name.
  EXPECT_NE(report.find("\n  record 1     M\u00fcller 1\n"), std::string::npos);
  EXPECT_TRUE(report.ends_with("\n  record 3000  M\u00fcller 3000\n")) << report.substr(report.size() - 80);

  WritesKept full;
  full.failFrom = 1;
  // Cleared so that the comparison below sees the text of this run alone.
  error.clear();
  EXPECT_EQ(WriteDuplicateReport(fs, f.dir.Path(), {kPasswordKind, true, false}, full, error), 2);
  // The block written before the failure stays delivered, yet the result is still 2.
  EXPECT_EQ(full.writes.size(), 1u);
  EXPECT_EQ(error, "tbusers: standard output: " + host::ErrorText(ENOSPC));
}

}  // namespace
}  // namespace tb::test
