// The check against what this program itself writes: a user added with F9 whose optional
// questions were all left is no finding, or the nightly "tbusers --check && ..." would stop.
#include <gtest/gtest.h>

#include "core/dos_codes.h"
#include "maintenance/maintenance_fixture.h"
#include "report/record_dates.h"
#include "report/user_file_check.h"
#include "support/test_file_system.h"

namespace tb::test {
namespace {

class CheckProgramValues : public MaintenanceTest {};

TEST_F(CheckProgramValues, AUserAddedWithoutCityPhoneOrBirthDatePassesTheCheck) {
  Start({MakeUser("Ann Able"), MakeUser("Bob Baker")});
  Extended(kF9);
  Type("zed newcomer\rysecret\ry\r\r\r\r");  // no city, no phone, no birth date, level 10
  RunEditor();
  ASSERT_EQ(ReadFileBytes(f.dir.File("TBUSERS.DAT")).size(), 3 * kUserRecordSize);
  const UserRecord added = DecodeUserRecord(&ReadFileBytes(f.dir.File("TBUSERS.DAT"))[2 * kUserRecordSize]);
  EXPECT_EQ(added.birthDate.Text(), "");

  TestFileSystem fs;
  const CheckOutcome outcome = CheckUserFiles(fs, f.dir.Path(), false);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.report << outcome.error;
  EXPECT_EQ(outcome.report, "");
}

TEST(UnsetBirthDate, IsEmptyOrAllZeroesAndNothingElse) {
  for (const char* unset : {"", "00-00-00"}) EXPECT_TRUE(IsUnsetDate(unset)) << unset;
  for (const char* date : {"00-00-0", " ", "00/00/00", "01-01-80"}) EXPECT_FALSE(IsUnsetDate(date)) << date;
}

}  // namespace
}  // namespace tb::test
