/*
 * Checks two things about user records. The first tests read fields straight from a record's
 * encoded bytes at the named offsets, and compare those offsets with what the encoder writes. The
 * later ones run jobs over a real user file built by the fixture, then look at what the jobs leave
 * behind: the record buffer, the file position, the change log and the file's bytes. The order in
 * those tests matters, because records are written and opened first, and expected values are
 * changed only after the job has run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "jobs/jobs.h"
#include "jobs/user_scan.h"
#include "job_test_support.h"

namespace tb::test {
namespace {

TEST(UserScan, FieldsReadStraightFromTheRecordBytes) {
  UserRecord u = MakeUser("Ann Lee");
  u.birthDate.Assign("11-30-71");
  u.uploads = -123456;
  u.downloads = 7654321;
  // Four different bytes, so a read with the wrong byte order or from a neighbouring offset gives
  // another number.
  u.kUploaded = 0x01020304;
  u.kDownloaded = -2;
  u.timesOn = -300;
  u.defaultProtocol = 10;
  // The extra low bits must come back as well: the read below is compared with the whole 32-bit
  // value, not just with the date.
  u.subscriptionDate = PackedDate(6, 30, 1989) | 0x1234;
  u.expertMode = 1;
  UserRecordBytes bytes;
  EncodeUserRecord(u, bytes.data());
  EXPECT_EQ(StringAt(bytes.data(), user_offsets::kBirthDate, 8), "11-30-71");
  EXPECT_EQ(Int32At(bytes.data(), user_offsets::kUploads), -123456);
  EXPECT_EQ(Int32At(bytes.data(), user_offsets::kDownloads), 7654321);
  EXPECT_EQ(Int32At(bytes.data(), user_offsets::kKUploaded), 0x01020304);
  EXPECT_EQ(Int32At(bytes.data(), user_offsets::kKDownloaded), -2);
  EXPECT_EQ(Int16At(bytes.data(), user_offsets::kTimesOn), -300);
  EXPECT_EQ(Int16At(bytes.data(), user_offsets::kDefaultProtocol), 10);
  EXPECT_EQ(Int32At(bytes.data(), user_offsets::kSubscriptionDate), u.subscriptionDate);
  EXPECT_EQ(bytes[user_offsets::kExpertMode], 1);

  bytes[user_offsets::kBirthDate] = 200;  // a length byte beyond the field reads as its width
  EXPECT_EQ(StringAt(bytes.data(), user_offsets::kBirthDate, 8).size(), 8u);
}

// Each named offset against the record's encoder: a record with one field filled and all
// else zero has non-zero bytes exactly at that field's offset, over its width.
TEST(UserScan, NamedOffsetsAgreeWithTheEncoder) {
  // Makes a string field non-zero over its full width. The length byte counts as part of the
  // field, which is why birthDate, with 8 characters of text, has width 9 in the table.
  auto fillString = [](auto& field) {
    field.length = static_cast<std::uint8_t>(field.bytes.size());
    field.bytes.fill(0xEE);
  };
  using R = UserRecord;
  namespace o = user_offsets;
  // One row of the table: fill must set the named field and nothing else, and must leave no zero
  // byte in it, or the byte check below fails.
  struct Case {
    const char* field;
    std::size_t offset;
    std::size_t width;
    std::function<void(R&)> fill;
  };
  // Integers wider than a byte are set to -1 because that makes all their bytes 0xFF; a small
  // value such as 1 would leave zero bytes inside the field. For one-byte fields, a non-zero value
  // is enough. A field added to the record needs a row here, or the sum of the widths falls short.
  const std::vector<Case> cases = {
      {"userName", o::kUserName, 31, [&](R& r) { fillString(r.userName); }},
      {"cityState", o::kCityState, 31, [&](R& r) { fillString(r.cityState); }},
      {"password", o::kPassword, 15, [&](R& r) { fillString(r.password); }},
      {"lastTimeOn", o::kLastTimeOn, 15, [&](R& r) { fillString(r.lastTimeOn); }},
      {"phoneNumber", o::kPhoneNumber, 13, [&](R& r) { fillString(r.phoneNumber); }},
      {"birthDate", o::kBirthDate, 9, [&](R& r) { fillString(r.birthDate); }},
      {"securityLevel", o::kSecurityLevel, 2, [](R& r) { r.securityLevel = -1; }},
      {"uploads", o::kUploads, 4, [](R& r) { r.uploads = -1; }},
      {"downloads", o::kDownloads, 4, [](R& r) { r.downloads = -1; }},
      {"kUploaded", o::kKUploaded, 4, [](R& r) { r.kUploaded = -1; }},
      {"kDownloaded", o::kKDownloaded, 4, [](R& r) { r.kDownloaded = -1; }},
      {"timesOn", o::kTimesOn, 2, [](R& r) { r.timesOn = -1; }},
      {"timeLeft", o::kTimeLeft, 2, [](R& r) { r.timeLeft = -1; }},
      {"msgConference", o::kMsgConference, 2, [](R& r) { r.msgConference = -1; }},
      {"lastFileArea", o::kLastFileArea, 2, [](R& r) { r.lastFileArea = -1; }},
      {"defaultProtocol", o::kDefaultProtocol, 2, [](R& r) { r.defaultProtocol = -1; }},
      {"optionFlags", o::kOptionFlags, 1, [](R& r) { r.optionFlags = 0xFF; }},
      {"originalLogOn", o::kOriginalLogOn, 9, [&](R& r) { fillString(r.originalLogOn); }},
      {"subscriptionDate", o::kSubscriptionDate, 4, [](R& r) { r.subscriptionDate = -1; }},
      {"reservedA", o::kReservedA, 108, [](R& r) { r.reservedA.fill(0xEE); }},
      {"reservedB", o::kReservedB, 1, [](R& r) { r.reservedB = 0xEE; }},
      {"scrollBack", o::kScrollBack, 1, [](R& r) { r.scrollBack = 1; }},
      {"expertMode", o::kExpertMode, 1, [](R& r) { r.expertMode = 1; }},
      {"lockedOut", o::kLockedOut, 1, [](R& r) { r.lockedOut = 1; }},
      {"deleted", o::kDeleted, 1, [](R& r) { r.deleted = 1; }},
      {"lineLength", o::kLineLength, 1, [](R& r) { r.lineLength = 80; }},
      {"pageLength", o::kPageLength, 1, [](R& r) { r.pageLength = 24; }},
      {"timesOnToday", o::kTimesOnToday, 1, [](R& r) { r.timesOnToday = 3; }},
      {"reservedC", o::kReservedC, 1, [](R& r) { r.reservedC = 0xEE; }},
      {"downloadsToday", o::kDownloadsToday, 1, [](R& r) { r.downloadsToday = 4; }},
      {"ansiColor", o::kAnsiColor, 1, [](R& r) { r.ansiColor = 37; }},
      {"reservedD", o::kReservedD, 2, [](R& r) { r.reservedD.fill(0xEE); }},
      {"bytesToday", o::kBytesToday, 4, [](R& r) { r.bytesToday = -1; }},
      {"fileCheckDate", o::kFileCheckDate, 9, [&](R& r) { fillString(r.fileCheckDate); }},
      {"reservedE", o::kReservedE, 25, [](R& r) { r.reservedE.fill(0xEE); }},
  };
  std::size_t covered = 0;
  for (const Case& c : cases) {
    // The empty braces zero the record, so the only non-zero bytes come from the field that fill
    // sets.
    R record{};
    c.fill(record);
    UserRecordBytes bytes;
    EncodeUserRecord(record, bytes.data());
    for (std::size_t i = 0; i < kUserRecordSize; ++i) {
      // The end is exclusive: a field of width 2 covers c.offset and c.offset + 1.
      const bool inField = i >= c.offset && i < c.offset + c.width;
      // Works in both directions: a zero byte inside the field fails, and so does a non-zero byte
      // outside it. An offset wrong by one therefore fails at both ends of the field.
      EXPECT_EQ(bytes[i] != 0, inField) << c.field << " byte " << i;
    }
    covered += c.width;
  }
  EXPECT_EQ(covered, kUserRecordSize);  // every byte of the record belongs to one field here
}

// Code that runs after a job can depend on the current record, so the buffer and the file position
// are part of a job's result, both for a job that reads and for one that changes records.
TEST(UserScan, LeavesTheLastRecordInTheBufferAndTheFileBehindIt) {
  ProgramFixture f;
  UserRecord last = MakeUser("Zed Last");
  last.subscriptionDate = PackedDate(1, 1, 1988);  // expired on 06-30-90
  f.WriteAndOpenFiles({MakeUser("Ann First"), last});
  ExitCodeOf([&] { WriteStatisticsBulletin(f.P(), f.dir.File("B")); });
  EXPECT_EQ(f.P().recordBuffer, last);
  // Two records, indexes 0 and 1, have been passed, so the position is 2, just behind the last
  // one.
  EXPECT_EQ(f.P().userFile.Position(), 2);

  ChangeExpiredSecurity(f.P(), 3);  // the job changed the last record: the buffer shows it
  EXPECT_EQ(f.P().recordBuffer.userName.Text(), "Zed Last");
  EXPECT_EQ(f.P().recordBuffer.securityLevel, 3);
  EXPECT_EQ(f.P().userFile.Position(), 2);
}

// Compares the log and the whole user file with expectations built alongside the input, so a
// record that is skipped, visited twice or written to the wrong place shows up.
TEST(UserScan, ChangesAcrossManyBlocksVisitEveryRecordOnce) {
  ProgramFixture f;  // today 06-30-90
  std::vector<UserRecord> users;
  std::vector<std::string> logLines;
  // Three times kScanRecords plus five, so the count is not a multiple of kScanRecords and the
  // scan has a short remainder.
  for (int i = 0; i < 3 * kScanRecords + 5; ++i) {
    UserRecord u = MakeUser("User " + std::to_string(i));
    // Besides every seventh user, the two neighbours at indexes kScanRecords - 1 and kScanRecords
    // are expired, so changes fall on both sides of that boundary.
    const bool expired = i % 7 == 0 || i == kScanRecords - 1 || i == kScanRecords;
    // With today at 06-30-90, a subscription date of 01-01-90 still counts as current and 01-01-89
    // does not.
    u.subscriptionDate = expired ? PackedDate(1, 1, 1989) : PackedDate(1, 1, 1990);
    if (expired) logLines.push_back("Changed security of User " + std::to_string(i) + " to 9 on 06-30-90");
    users.push_back(u);
  }
  f.WriteAndOpenFiles(users);
  EXPECT_EQ(ExitCodeOf([&] { ChangeExpiredSecurity(f.P(), 9); }), -1);
  // Log lines are collected in index order, so this also fixes the order in which the job reports
  // its changes.
  EXPECT_EQ(FileText(f.dir.File("TBUSERS.CHG")), CrLfLines(logLines));
  // Brings the expected records up to date only now, after the job; the security level is the one
  // field that may differ from what was written.
  for (UserRecord& u : users) {
    if (u.subscriptionDate == PackedDate(1, 1, 1989)) u.securityLevel = 9;
  }
  // Comparing all bytes also shows that current users and the other fields of expired ones were
  // left alone.
  EXPECT_EQ(ReadFileBytes(f.P().names.userFile), EncodeUsers(users));
  EXPECT_EQ(f.P().userFile.Position(), static_cast<std::int32_t>(users.size()));
}

}  // namespace
}  // namespace tb::test
