// The integrity check on small user files with one planted problem each.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "report/user_file_check.h"
#include "support/program_fixture.h"
#include "support/test_file_system.h"

namespace tb::test {
namespace {

// The sound starting point of the cases: three different names and valid dates, so that a finding
// can come only from what a case plants.
std::vector<UserRecord> CleanUsers() {
  std::vector<UserRecord> users = {MakeUser("John Smith"), MakeUser("Mary Jones"), MakeUser("Ann Lee")};
  users[1].subscriptionDate = PackedDate(3, 15, 1990);
  users[2].birthDate.Assign("00-00-00");  // never given: not a problem
  return users;
}

// The files as the test leaves them, changed by a case: the users, and the bytes of each file.
struct DataFiles {
  // A case may change the users first. The byte vectors stay empty until RunCase encodes them, so
  // a change to bytes has to wait for the second hook.
  std::vector<UserRecord> users = CleanUsers();
  std::vector<std::uint8_t> dat, ptr, msg;
};

// A change in the records reaches each file that holds the value, so a renamed user agrees in
// TBUSERS.DAT and TBUSERS.PTR. A change in the bytes puts one file out of step with the others, or
// sets a length byte that does not fit its text. Either hook may be null.
struct PlantedProblem {
  const char* what;
  std::function<void(DataFiles&)> plantInRecords;  // before encoding
  std::function<void(DataFiles&)> plantInBytes;    // after encoding
  std::string heading;                             // the kind's line
  std::string finding;                             // the finding's line
};

// The order is fixed: change the users, encode the three files from them, change the bytes, write,
// check. The directory belongs to the caller, who can run another check on the same files
// afterwards.
void RunCase(const TempDir& dir, const PlantedProblem& c, CheckOutcome& outcome) {
  DataFiles files;
  // An empty std::function throws when called, so a hook left as nullptr is skipped.
  if (c.plantInRecords) c.plantInRecords(files);
  files.dat = EncodeUsers(files.users);
  files.ptr = EncodePointers(files.users);
  files.msg = EncodeLastMessages(files.users);
  if (c.plantInBytes) c.plantInBytes(files);
  WriteFileBytes(dir.File("TBUSERS.DAT"), files.dat);
  WriteFileBytes(dir.File("TBUSERS.PTR"), files.ptr);
  WriteFileBytes(dir.File("TBUSERS.MSG"), files.msg);
  TestFileSystem fs;
  outcome = CheckUserFiles(fs, dir.Path(), false);
}

TEST(UserFileCheck, CleanFilesPassSilently) {
  TempDir dir;
  CheckOutcome outcome;
  // Both hooks are null, so the files are just as encoded. The check without -v must then say
  // nothing, which lets a nightly script treat output as news.
  RunCase(dir, {"clean", nullptr, nullptr, "", ""}, outcome);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.report, "");
  EXPECT_EQ(outcome.error, "");

  TestFileSystem fs;
  // Verbose adds the record counts and a closing line even when nothing is wrong, but the exit
  // code stays 0.
  const CheckOutcome verbose = CheckUserFiles(fs, dir.Path(), true);
  EXPECT_EQ(verbose.exitCode, 0);
  EXPECT_NE(verbose.report.find("TBUSERS.DAT: 3 records\n"), std::string::npos) << verbose.report;
  EXPECT_NE(verbose.report.find("no problems found\n"), std::string::npos) << verbose.report;
}

TEST(UserFileCheck, EachPlantedProblemIsReportedUnderItsKind) {
  // The byte offset of record 2 in TBUSERS.DAT; adding a field's offset gives the length byte of
  // that field.
  const std::size_t secondUser = kUserRecordSize;
  // Each case breaks one rule and no other. In the pointer file, 1 * kPointerRecordSize + 1 passes
  // record 1 and the length byte of record 2, so "Mary Jones" there reads "Xary Jones". Values are
  // set just beyond a limit where there is one: 30 for a colour of 31-37, 41 for a conference of
  // 1-40, 9 for a page length of 10-66. The name ending in DEL has 29 characters before it, so the
  // last place of the 30 is looked at too.
  const std::vector<PlantedProblem> cases = {
      {"an index one record short", nullptr, [](DataFiles& f) { f.ptr.resize(f.ptr.size() - kPointerRecordSize); },
       "record counts that differ: 1", "TBUSERS.PTR: 2 records, TBUSERS.DAT 3"},
      {"a trailing partial record", nullptr, [](DataFiles& f) { f.dat.resize(f.dat.size() + 100, 0); },
       "trailing partial records: 1", "TBUSERS.DAT: 100 bytes after record 3"},
      {"an index name out of step", nullptr, [](DataFiles& f) { f.ptr[1 * kPointerRecordSize + 1] = 'X'; },
       "pointer names that differ from the user names: 1",
       "record 2: TBUSERS.DAT \"Mary Jones\", TBUSERS.PTR \"Xary Jones\""},
      {"a name twice", [](DataFiles& f) { f.users[2].userName.Assign("John Smith"); }, nullptr,
       "names used by more than one record: 1", "\"John Smith\": records 1, 3"},
      {"a name length byte beyond the field", nullptr, [=](DataFiles& f) { f.dat[secondUser + user_offsets::kCityState] = 31; },
       "string length bytes beyond their field: 1", "record 2: cityState length 31, field of 30"},
      // A name that fills its 30 characters reads the same through the overlong length.
      {"an index length byte beyond the field",
       [](DataFiles& f) { f.users[0].userName.Assign("Maximilian Alexander Worthingt"); },
       [](DataFiles& f) { f.ptr[0] = 200; },
       "string length bytes beyond their field: 1", "TBUSERS.PTR record 1: userName length 200, field of 30"},
      {"an impossible birth date", [](DataFiles& f) { f.users[0].birthDate.Assign("02-30-62"); }, nullptr,
       "dates that are not MM-DD-YY or impossible: 1", "record 1: birthDate \"02-30-62\""},
      {"29 February of a year that has none", [](DataFiles& f) { f.users[1].originalLogOn.Assign("02-29-89"); }, nullptr,
       "dates that are not MM-DD-YY or impossible: 1", "record 2: originalLogOn \"02-29-89\""},
      {"a last call without its time", [](DataFiles& f) { f.users[2].lastTimeOn.Assign("06-29-90"); }, nullptr,
       "dates that are not MM-DD-YY or impossible: 1", "record 3: lastTimeOn \"06-29-90\""},
      {"a file check date in another form", [](DataFiles& f) { f.users[0].fileCheckDate.Assign("12/09/89"); }, nullptr,
       "dates that are not MM-DD-YY or impossible: 1", "record 1: fileCheckDate \"12/09/89\""},
      {"a subscription in month 13", [](DataFiles& f) { f.users[1].subscriptionDate = PackedDate(13, 1, 1990); }, nullptr,
       "dates that are not MM-DD-YY or impossible: 1", "record 2: subscriptionDate packed"},
      {"an ANSI colour the editor refuses", [](DataFiles& f) { f.users[0].ansiColor = 30; }, nullptr,
       "values outside the editor's ranges: 1", "record 1: ansiColor 30, the editor takes 31-37"},
      {"conference 41", [](DataFiles& f) { f.users[1].msgConference = 41; }, nullptr,
       "values outside the editor's ranges: 1", "record 2: msgConference 41, the editor takes 1-40"},
      {"file area 0", [](DataFiles& f) { f.users[2].lastFileArea = 0; }, nullptr,
       "values outside the editor's ranges: 1", "record 3: lastFileArea 0, the editor takes 1-40"},
      {"a line length of 145", [](DataFiles& f) { f.users[0].lineLength = 145; }, nullptr,
       "values outside the editor's ranges: 1", "record 1: lineLength 145, the editor takes 40-144"},
      {"a page length of 9", [](DataFiles& f) { f.users[0].pageLength = 9; }, nullptr,
       "values outside the editor's ranges: 1", "record 1: pageLength 9, the editor takes 10-66"},
      {"a name holding CR LF", [](DataFiles& f) { f.users[2].userName.Assign("Ann\r\nLee"); }, nullptr,
       "control characters inside text fields: 1", "record 3: userName \"Ann<0D><0A>Lee\""},
      {"a city holding the DOS end-of-file mark", [](DataFiles& f) { f.users[0].cityState.Assign("Ames\x1A"); },
       nullptr, "control characters inside text fields: 1", "record 1: cityState \"Ames<1A>\""},
      {"a DEL as the last of a full name",
       [](DataFiles& f) { f.users[1].userName.Assign("Mary Elizabeth Jones-Worthing\x7F"); }, nullptr,
       "control characters inside text fields: 1", "record 2: userName \"Mary Elizabeth Jones-Worthing<7F>\""},
      {"a tab as a city's 17th character", [](DataFiles& f) { f.users[0].cityState.Assign("North Little Roc\tk AR"); },
       nullptr, "control characters inside text fields: 1", "record 1: cityState \"North Little Roc<09>k AR\""},
      {"a protocol the menu lacks", [](DataFiles& f) { f.users[1].defaultProtocol = 7; }, nullptr,
       "values outside the editor's ranges: 1", "record 2: defaultProtocol 7, the editor takes 0, 1, 2, 3, 4, 5, 10"},
  };
  for (const PlantedProblem& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so no file of the case before can take part.
    TempDir dir;
    CheckOutcome outcome;
    RunCase(dir, c, outcome);
    EXPECT_EQ(outcome.exitCode, 1);
    // The kind's line with its count, then the finding indented under it, and nothing else.
    const std::string expected = c.heading + "\n  ";
    // rfind from position 0 tests for a prefix. It is an ASSERT because substr below would throw
    // on a report shorter than the expected start.
    ASSERT_EQ(outcome.report.rfind(expected, 0), 0u) << outcome.report;
    const std::string findingLine = outcome.report.substr(expected.size());
    // Only the start of the finding is compared, so a case can leave out the tail of a line, as
    // the subscription case does after "packed".
    EXPECT_EQ(findingLine.rfind(c.finding, 0), 0u) << outcome.report;
    // Two line ends mean one heading and one finding. A planted problem that set off a second kind
    // as well would fail here.
    EXPECT_EQ(std::count(outcome.report.begin(), outcome.report.end(), '\n'), 2) << outcome.report;
  }
}

TEST(UserFileCheck, ControlCharactersCountOnlyWithinTheText) {
  TempDir dir;
  CheckOutcome outcome;
  // Both halves must stay silent: high bytes inside the texts, and control characters in the
  // unused rest of a field. A check that took the full width instead of the length byte would
  // report the second half.
  RunCase(dir,
          {"code page graphics in texts, control characters just past them",
           [](DataFiles& f) {
             // Bytes from 0x80 up are printable in the DOS code page, so they are no control
             // characters, 0xFF included.
             f.users[1].cityState.Assign("Z\x81rich \xFF\x80\xB0\xDB");
             f.users[2].password.Assign("\xE1\xE2\xE3");
           },
           [](DataFiles& f) {
             // The 1 passes the length byte, and 10 more passes the text, so this is the first
             // byte the name does not use.
             f.dat[user_offsets::kUserName + 1 + 10] = '\r';  // "John Smith" is 10 long
             // With the length byte at offset 0, the 30 characters stand at 1 to 30: this is the
             // last byte of the field.
             f.dat[user_offsets::kUserName + 30] = 127;
             // Record 3 has a password of three characters, so the tab lands on the fourth place,
             // just past it.
             f.dat[2 * kUserRecordSize + user_offsets::kPassword + 1 + 3] = 9;
           },
           "", ""},
          outcome);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.report;
  EXPECT_EQ(outcome.report, "");
}

TEST(UserFileCheck, FindingsAreGroupedAndCountedInRecordOrder) {
  TempDir dir;
  CheckOutcome outcome;
  RunCase(dir,
          {"three problems of two kinds",
           [](DataFiles& f) {
             // Planted in the order 3, 1, 2, so that the order of the report cannot come from the
             // order of planting.
             f.users[2].ansiColor = 40;
             f.users[0].pageLength = 0;
             f.users[1].birthDate.Assign("13-01-70");
           },
           nullptr, "", ""},
          outcome);
  EXPECT_EQ(outcome.exitCode, 1);
  // Kinds come in a fixed order, dates before ranges, and records ascend within a kind: record 2
  // is listed before record 1 because its problem is of the earlier kind.
  EXPECT_EQ(outcome.report,
            "dates that are not MM-DD-YY or impossible: 1\n"
            "  record 2: birthDate \"13-01-70\"\n"
            "values outside the editor's ranges: 2\n"
            "  record 1: pageLength 0, the editor takes 10-66\n"
            "  record 3: ansiColor 40, the editor takes 31-37\n");
}

// Users that differ only by name, as many as a cut or a shift needs to be told from chance.
std::vector<UserRecord> ManyUsers(int count) {
  std::vector<UserRecord> users;
  // The number keeps the names apart, as equal ones would add findings about names used twice.
  for (int i = 0; i < count; ++i) users.push_back(MakeUser("User Number " + std::to_string(i + 1)));
  return users;
}

TEST(UserFileCheck, EachKindShowsTwentyLinesUnlessVerbose) {
  TempDir dir;
  std::vector<UserRecord> users = ManyUsers(25);
  // Each of the 25 records gets one finding of the same kind, five more than the report shows
  // without -v.
  for (UserRecord& user : users) user.ansiColor = 40;
  WriteDataFiles(dir.Path(), users);
  TestFileSystem fs;
  const CheckOutcome capped = CheckUserFiles(fs, dir.Path(), false);
  EXPECT_EQ(capped.exitCode, 1);
  // One heading, 20 findings and the line that counts the rest.
  EXPECT_EQ(std::count(capped.report.begin(), capped.report.end(), '\n'), 1 + 20 + 1) << capped.report;
  // The heading gives the full 25 and not the 20 shown, so the cap hides lines but not the extent.
  EXPECT_EQ(capped.report.rfind("values outside the editor's ranges: 25\n  record 1: ansiColor 40", 0), 0u);
  EXPECT_NE(capped.report.find("  record 20: ansiColor 40, the editor takes 31-37\n"
                               "  ... and 5 more (-v shows all)\n"),
            std::string::npos)
      << capped.report;
  const CheckOutcome all = CheckUserFiles(fs, dir.Path(), true);
  EXPECT_NE(all.report.find("  record 25: ansiColor 40"), std::string::npos) << all.report;
  EXPECT_EQ(all.report.find("more (-v"), std::string::npos);
}

// A date, with its length byte, at offset in each record's reserved bytes.
void DateInReservedBytes(std::vector<std::uint8_t>& dat, std::size_t offset) {
  // The length byte is a literal of its own because a hex escape takes in all hex digits after it:
  // written as one, "\x0803" would be a single character.
  const std::string date = "\x08" "03-04-90";
  // Steps from record to record, and stops before the nine bytes would run past the end of the
  // vector.
  for (std::size_t at = offset; at + date.size() <= dat.size(); at += kUserRecordSize) {
    std::copy(date.begin(), date.end(), dat.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

// A byte lost in the middle (or bytes added) moves every record behind it: one finding that
// says so and where, not one for each field of every record behind it.
TEST(UserFileCheck, RecordsShiftedByLostOrAddedBytesAreOneFinding) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string finding;
  };
  // Records count from 0 here and from 1 in the findings: at(120, 50) is byte 120 * 315 + 50 =
  // 37850, inside record 121.
  const auto at = [](int record, int offset) { return static_cast<std::ptrdiff_t>(record * kUserRecordSize + offset); };
  // A record is 315 bytes, so 200 of them are 63000. One byte less is 62999 = 199 * 315 + 314,
  // hence "314 bytes longer than 199 records"; three more are 200 records and 3 bytes. The
  // remainder alone cannot tell 314 added bytes from one lost: that, and the place, must come from
  // how the records look. The later cases make some fields look right by chance at the wrong
  // place, so neither dates nor length bytes are enough on their own.
  const std::vector<Case> cases = {
      {"one byte cut out of the middle", [&](auto& dat) { dat.erase(dat.begin() + at(120, 50)); },
       "TBUSERS.DAT is 314 bytes longer than 199 records: the records from about 121 on look shifted "
       "(1 byte missing before them)"},
      // Record 121 keeps the look of a record up to the cut in its file check date.
      {"one byte cut out behind a record's other dates", [&](auto& dat) { dat.erase(dat.begin() + at(120, 285)); },
       "TBUSERS.DAT is 314 bytes longer than 199 records: the records from about 121 on look shifted "
       "(1 byte missing before them)"},
      {"one byte cut out of the first record", [&](auto& dat) { dat.erase(dat.begin() + at(0, 3)); },
       "TBUSERS.DAT is 314 bytes longer than 199 records: the records from about 1 on look shifted "
       "(1 byte missing before them)"},
      {"three bytes put in", [&](auto& dat) { dat.insert(dat.begin() + at(150, 0), {'x', 'y', 'z'}); },
       "TBUSERS.DAT is 3 bytes longer than 200 records: the records from about 151 on look shifted "
       "(3 bytes too many before them)"},
      {"a byte lost and one added at the end", [&](auto& dat) {
         // One byte out and one in leave the size at 63000, so the finding has no "longer than"
         // part and the record counts agree. Only the look of the records gives the shift away.
         dat.erase(dat.begin() + at(60, 100));
         dat.push_back(0);
       },
       "TBUSERS.DAT: the records from about 61 on look shifted (1 byte missing before them)"},
      // Read 61 bytes late, every length byte of these records falls on a zero or a small
      // number and the first call on a date the reserved bytes hold: only their other dates
      // show them off their places.
      {"61 bytes cut out, the length bytes within their fields and one date a date",
       [&](auto& dat) {
         // After the cut, a field reads what stood 61 bytes further on, so a date put there reads
         // as a valid first call. It has to be written before the cut, while each record still
         // stands at a multiple of its size.
         DateInReservedBytes(dat, user_offsets::kOriginalLogOn + 61);
         // From byte 50 up to but not including byte 111 of record 121: 61 bytes, which leaves 315
         // - 61 = 254 over.
         dat.erase(dat.begin() + at(120, 50), dat.begin() + at(120, 111));
       },
       "TBUSERS.DAT is 254 bytes longer than 199 records: the records from about 121 on look shifted "
       "(61 bytes missing before them)"},
      // Read 38 bytes early, the first call reads the birth date and the file check the date the
      // reserved bytes hold: only the length bytes show them off their places.
      {"38 bytes put in, two dates still read as dates",
       [&](auto& dat) {
         // With 38 bytes put in, a field reads what stood 38 bytes before it. The file check date
         // therefore falls on this planted date and looks sound.
         DateInReservedBytes(dat, user_offsets::kFileCheckDate - 38);
         dat.insert(dat.begin() + at(150, 0), 38, 'x');
       },
       "TBUSERS.DAT is 38 bytes longer than 200 records: the records from about 151 on look shifted "
       "(38 bytes too many before them)"},
      // The same records 50 bytes early: read 12 bytes on, their dates read as in the case
      // above, but only read 50 bytes on are their length bytes within their fields too.
      {"50 bytes put in, two dates read as dates 12 bytes on",
       [&](auto& dat) {
         // The planted date is still 38 bytes before the field although 50 are put in. Read 12
         // bytes on, the records are 50 - 12 = 38 bytes early, just as in the case above, so 12 is
         // a false answer that the check must turn down.
         DateInReservedBytes(dat, user_offsets::kFileCheckDate - 38);
         dat.insert(dat.begin() + at(150, 0), 50, 'x');
       },
       "TBUSERS.DAT is 50 bytes longer than 200 records: the records from about 151 on look shifted "
       "(50 bytes too many before them)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<UserRecord> users = ManyUsers(200);
    std::vector<std::uint8_t> dat = EncodeUsers(users);
    c.damage(dat);
    // Writes all three files from the sound users; the damaged TBUSERS.DAT then replaces its own.
    // The other way round the damage would be lost.
    WriteDataFiles(dir.Path(), users);
    WriteFileBytes(dir.File("TBUSERS.DAT"), dat);
    TestFileSystem fs;
    const CheckOutcome outcome = CheckUserFiles(fs, dir.Path(), false);
    EXPECT_EQ(outcome.exitCode, 1);
    const std::string shifted = "records shifted by lost or added bytes: 1\n  " + c.finding + "\n";
    // Beside the record counts, nothing else: no field of a shifted record is a finding.
    const std::string counts = dat.size() / kUserRecordSize == 200 ? "" :
        "record counts that differ: 2\n"
        "  TBUSERS.PTR: 200 records, TBUSERS.DAT 199\n"
        "  TBUSERS.MSG: 200 records, TBUSERS.DAT 199\n";
    // The whole report is compared, so the 314 bytes left over must not turn up as a trailing
    // partial record beside the shift.
    EXPECT_EQ(outcome.report, counts + shifted);
  }
}

TEST(UserFileCheck, AFileCutShortAtItsEndIsATrailingPartialRecordNotAShift) {
  TempDir dir;
  const std::vector<UserRecord> users = ManyUsers(50);
  std::vector<std::uint8_t> dat = EncodeUsers(users);
  // 50 * 315 - 1 is 49 records and 314 bytes, the same remainder as for a byte lost in the middle.
  // Here the 49 whole records are in their places, which is what tells the two apart.
  dat.resize(dat.size() - 1);
  WriteDataFiles(dir.Path(), users);
  WriteFileBytes(dir.File("TBUSERS.DAT"), dat);
  TestFileSystem fs;
  const CheckOutcome outcome = CheckUserFiles(fs, dir.Path(), false);
  EXPECT_NE(outcome.report.find("trailing partial records: 1\n  TBUSERS.DAT: 314 bytes after record 49\n"),
            std::string::npos)
      << outcome.report;
  EXPECT_EQ(outcome.report.find("shifted"), std::string::npos) << outcome.report;
}

// Records that are whole but odd: texts as long as their fields or empty, no birth date, the
// reserved bytes all set, and one date in each not a date. Their fields' findings stand and
// none is taken for records off their places; a byte cut out of them is still seen.
TEST(UserFileCheck, SoundRecordsWithOddValuesAreNotTakenForAShiftButTheirShiftIsSeen) {
  struct Case {
    const char* what;
    std::function<void(UserRecord&)> change;
    // The expected start of the report. Empty means that the check must find nothing at all.
    std::string report;
  };
  const std::vector<Case> cases = {
      {"texts full or empty, no birth date", [](UserRecord&) {}, ""},
      {"a last call without its time in each", [](UserRecord& user) { user.lastTimeOn.Assign("06-29-90"); },
       "dates that are not MM-DD-YY or impossible: 40\n  record 1: lastTimeOn \"06-29-90\"\n"},
      {"no file check date in each", [](UserRecord& user) { user.fileCheckDate.Assign(""); },
       "dates that are not MM-DD-YY or impossible: 40\n  record 1: fileCheckDate \"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UserRecord> users = ManyUsers(40);
    for (std::size_t n = 0; n < users.size(); ++n) {
      UserRecord& user = users[n];
      const std::string number = std::to_string(n + 1);
      if (n % 2 == 0) {
        // Pads the number with W to exactly 30 characters, so the name fills its field and still
        // differs from the others: record 1 gets 29 W and a 1.
        user.userName.Assign(std::string(30 - number.size(), 'W') + number);
        user.cityState.Assign(std::string(30, 'C'));
        user.password.Assign(std::string(14, 'P'));
        user.phoneNumber.Assign("515-555-0100");
      } else {
        // Every other record has length bytes of zero here, so neither full nor empty texts are
        // the rule among neighbours.
        user.cityState.Assign("");
        user.password.Assign("");
        user.phoneNumber.Assign("");
      }
      // Both forms of a birth date never given, empty and all zeroes, are mixed; neither may count
      // as a sign of a shift.
      user.birthDate.Assign(n % 4 == 1 ? "" : "00-00-00");
      // A leap day at the last minute of the day is still valid, as 1992 has a 29 February.
      user.lastTimeOn.Assign("02-29-92 23:59");
      // Last, so that a case can override the values set above, as the one with a last call
      // without its time does.
      c.change(user);
    }
    std::vector<std::uint8_t> dat = EncodeUsers(users);
    for (std::size_t n = 0; n < users.size(); ++n) {
      for (const UserField& field : kUserRecordFields) {
        if (field.kind != FieldKind::kReserved) continue;
        // Set in the encoded bytes, in each reserved field of each record. A length byte read from
        // here by mistake would be 255, far beyond a name's 30.
        std::fill_n(dat.begin() + static_cast<std::ptrdiff_t>(n * kUserRecordSize + field.offset), field.width, 0xFF);
      }
    }
    TempDir dir;
    WriteDataFiles(dir.Path(), users);
    WriteFileBytes(dir.File("TBUSERS.DAT"), dat);
    TestFileSystem fs;
    const CheckOutcome outcome = CheckUserFiles(fs, dir.Path(), false);
    EXPECT_EQ(outcome.exitCode, c.report.empty() ? 0 : 1);
    // A clean case must give an empty report. For the others the heading with its 40 and the first
    // finding are enough, since the rest repeats the same line for other records.
    EXPECT_EQ(c.report.empty() ? outcome.report : outcome.report.substr(0, c.report.size()), c.report);
    EXPECT_EQ(outcome.report.find("shifted"), std::string::npos) << outcome.report;

    // Takes byte 200 out of record 31, in data that is odd but was just accepted. 40 * 315 - 1
    // leaves 39 records and 314 bytes, and the shift must show in spite of the odd values.
    dat.erase(dat.begin() + static_cast<std::ptrdiff_t>(30 * kUserRecordSize + 200));
    WriteFileBytes(dir.File("TBUSERS.DAT"), dat);
    const CheckOutcome cut = CheckUserFiles(fs, dir.Path(), false);
    // Where it starts is "about": the record before the cut one may be taken in with it.
    EXPECT_NE(cut.report.find("records shifted by lost or added bytes: 1\n  TBUSERS.DAT is 314 bytes longer than 39 "
                              "records: the records from about "),
              std::string::npos)
        << cut.report;
    // Checked apart from the text before it, so that the record number between the two stays open.
    EXPECT_NE(cut.report.find(" on look shifted (1 byte missing before them)\n"), std::string::npos) << cut.report;
  }
}

TEST(UserFileCheck, FilesThatCannotBeReadEndWithCodeTwo) {
  TempDir dir;
  // The last argument leaves TBUSERS.MSG unwritten, so the other two files are there and one is
  // missing.
  WriteDataFiles(dir.Path(), CleanUsers(), kOnePerUser, kNotWritten);
  TestFileSystem fs;
  const CheckOutcome missing = CheckUserFiles(fs, dir.Path(), false);
  // Code 2 keeps a check that could not be done apart from 1, which stands for problems found.
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.error.find("TBUSERS.MSG: No such file or directory"), std::string::npos) << missing.error;

  // All three files are there again, so the error below can only come from the read that is made
  // to fail.
  WriteDataFiles(dir.Path(), CleanUsers());
  fs.failRead = "TBUSERS.DAT";
  // The file is there but reading it fails: this must end as an error too, and not as a short or
  // empty file with findings.
  const CheckOutcome unreadable = CheckUserFiles(fs, dir.Path(), false);
  EXPECT_EQ(unreadable.exitCode, 2);
  EXPECT_NE(unreadable.error.find("TBUSERS.DAT: Input/output error"), std::string::npos) << unreadable.error;
}

TEST(UserFileCheck, OpensTheFilesWhateverTheirCaseAndChangesNothing) {
  TempDir dir;
  const std::vector<UserRecord> users = CleanUsers();
  // Three spellings, none of them all capitals, so on a file system that tells case apart a plain
  // open of TBUSERS.DAT would find nothing.
  WriteFileBytes(dir.File("tbusers.dat"), EncodeUsers(users));
  WriteFileBytes(dir.File("Tbusers.Ptr"), EncodePointers(users));
  WriteFileBytes(dir.File("TBUSERS.msg"), EncodeLastMessages(users));
  TestFileSystem fs;
  // Opening for writing would fail: the check must not need it.
  fs.failOpen = "tbusers.dat";
  const CheckOutcome outcome = CheckUserFiles(fs, dir.Path(), false);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.error << outcome.report;
  // Read back under its own spelling and compared with a new encoding of the same users, so a
  // changed byte or a renamed file would show.
  EXPECT_EQ(ReadFileBytes(dir.File("tbusers.dat")), EncodeUsers(users));
}

}  // namespace
}  // namespace tb::test
