#include <gtest/gtest.h>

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
  u.kUploaded = 0x01020304;
  u.kDownloaded = -2;
  u.timesOn = -300;
  u.defaultProtocol = 10;
  u.subscriptionDate = PackedDate(6, 30, 1989) | 0x1234;
  u.expertMode = 1;
  UserRecordBytes bytes;
  EncodeUserRecord(u, bytes.data());
  EXPECT_EQ(StringAt(bytes.data(), user_field::kBirthDate, 8), "11-30-71");
  EXPECT_EQ(Int32At(bytes.data(), user_field::kUploads), -123456);
  EXPECT_EQ(Int32At(bytes.data(), user_field::kDownloads), 7654321);
  EXPECT_EQ(Int32At(bytes.data(), user_field::kUploadedK), 0x01020304);
  EXPECT_EQ(Int32At(bytes.data(), user_field::kDownloadedK), -2);
  EXPECT_EQ(Int16At(bytes.data(), user_field::kTimesOn), -300);
  EXPECT_EQ(Int16At(bytes.data(), user_field::kDefaultProtocol), 10);
  EXPECT_EQ(Int32At(bytes.data(), user_field::kSubscriptionDate), u.subscriptionDate);
  EXPECT_EQ(bytes[user_field::kExpertMode], 1);

  bytes[user_field::kBirthDate] = 200;  // a length byte beyond the field reads as its width
  EXPECT_EQ(StringAt(bytes.data(), user_field::kBirthDate, 8).size(), 8u);
}

TEST(UserScan, LeavesTheLastRecordInTheBufferAndTheFileBehindIt) {
  ProgramFixture f;
  UserRecord last = MakeUser("Zed Last");
  last.subscriptionDate = PackedDate(1, 1, 1988);  // expired on 06-30-90
  f.WriteAndOpenFiles({MakeUser("Ann First"), last});
  ExitCodeOf([&] { WriteStatisticsBulletin(f.P(), f.dir.File("B")); });
  EXPECT_EQ(f.P().recordBuffer, last);
  EXPECT_EQ(f.P().userFile.Position(), 2);

  ChangeExpiredSecurity(f.P(), 3);  // the job changed the last record: the buffer shows it
  EXPECT_EQ(f.P().recordBuffer.userName.Text(), "Zed Last");
  EXPECT_EQ(f.P().recordBuffer.securityLevel, 3);
  EXPECT_EQ(f.P().userFile.Position(), 2);
}

TEST(UserScan, ChangesAcrossManyBlocksVisitEveryRecordOnce) {
  ProgramFixture f;  // today 06-30-90
  std::vector<UserRecord> users;
  std::vector<std::string> logLines;
  for (int i = 0; i < 3 * kScanRecords + 5; ++i) {
    UserRecord u = MakeUser("User " + std::to_string(i));
    const bool expired = i % 7 == 0 || i == kScanRecords - 1 || i == kScanRecords;
    u.subscriptionDate = expired ? PackedDate(1, 1, 1989) : PackedDate(1, 1, 1990);
    if (expired) logLines.push_back("Changed security of User " + std::to_string(i) + " to 9 on 06-30-90");
    users.push_back(u);
  }
  f.WriteAndOpenFiles(users);
  EXPECT_EQ(ExitCodeOf([&] { ChangeExpiredSecurity(f.P(), 9); }), -1);
  EXPECT_EQ(FileText(f.dir.File("TBUSERS.CHG")), CrLfLines(logLines));
  for (UserRecord& u : users) {
    if (u.subscriptionDate == PackedDate(1, 1, 1989)) u.securityLevel = 9;
  }
  EXPECT_EQ(ReadFileBytes(f.P().names.userFile), EncodeUsers(users));
  EXPECT_EQ(f.P().userFile.Position(), static_cast<std::int32_t>(users.size()));
}

}  // namespace
}  // namespace tb::test
