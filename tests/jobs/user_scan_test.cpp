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

}  // namespace
}  // namespace tb::test
