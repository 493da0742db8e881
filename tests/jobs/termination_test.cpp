// A SIGTERM or SIGHUP during a job ends it at the next block of records, with 128 + the signal,
// and what the job wrote until then is in its files. Each run happens in a child process
// (a death test; see termination_support.h).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "host/process.h"
#include "jobs/jobs.h"
#include "jobs/user_scan.h"
#include "job_test_support.h"
#include "termination_support.h"

namespace tb::test {
namespace {

// Three blocks of records (or count), every subscription expired or due on 06-30-90.
std::vector<UserRecord> Users(std::int32_t subscriptionDate, int count = 2 * kScanRecords + 10) {
  std::vector<UserRecord> users;
  for (int i = 0; i < count; ++i) {
    UserRecord u = MakeUser("User " + std::to_string(i));
    u.subscriptionDate = subscriptionDate;
    users.push_back(u);
  }
  return users;
}

TEST(JobTermination, SecurityChangeStopsAfterTheBatchAndKeepsItsLog) {
  TerminationFixture f("Changing security level of User 5", SIGTERM);
  // The first batch: the whole blocks that found kSecurityChangesPerAppend expired users.
  const int batch = static_cast<int>((kSecurityChangesPerAppend + kScanRecords - 1) / kScanRecords) * kScanRecords;
  std::vector<UserRecord> users = Users(PackedDate(1, 1, 1989), batch + kScanRecords + 10);
  f.WriteAndOpenFiles(users);

  EXPECT_EXIT(f.RunInChild([&] { ChangeExpiredSecurity(f.P(), 9); }),
              ::testing::ExitedWithCode(128 + SIGTERM), "");

  // The batch that was being worked on is finished, nothing after it is touched.
  std::vector<std::string> logLines;
  for (int i = 0; i < batch; ++i) {
    users[static_cast<std::size_t>(i)].securityLevel = 9;
    logLines.push_back("Changed security of User " + std::to_string(i) + " to 9 on 06-30-90");
  }
  EXPECT_EQ(ReadFileBytes(f.P().names.userFile), EncodeUsers(users));
  EXPECT_EQ(FileText(f.dir.File("TBUSERS.CHG")), CrLfLines(logLines));
}

TEST(JobTermination, NoticesStopAfterTheBlock) {
  TerminationFixture f("Creating subscription notification file for User 0", SIGHUP);
  std::filesystem::create_directory(f.dir.File("display"));
  f.WriteAndOpenFiles(Users(PackedDate(7, 10, 1989)));  // 355 days old: due

  EXPECT_EXIT(f.RunInChild([&] { WriteSubscriptionNotices(f.P(), 30, f.dir.File("display")); }),
              ::testing::ExitedWithCode(128 + SIGHUP), "");

  std::size_t notices = 0;
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.File("display"))) {
    (void)entry;
    ++notices;
  }
  EXPECT_EQ(notices, 2u * kScanRecords);
  EXPECT_TRUE(FileExists(f.dir.File("display/" + std::to_string(kScanRecords) + ".CLR")));
}

TEST(JobTermination, BulletinAskedToStopWritesNoHalfCountedFiles) {
  TerminationFixture f("Reading TBUSERS.DAT", SIGTERM);
  f.WriteAndOpenFiles(Users(0));
  EXPECT_EXIT(f.RunInChild([&] { WriteStatisticsBulletin(f.P(), f.dir.File("BULL")); }),
              ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_FALSE(FileExists(f.dir.File("BULL.BBS")));

  // Without a signal the same run writes both files: the check above is not a run that
  // fails anyway.
  TerminationFixture calm("no such line", SIGTERM);
  calm.WriteAndOpenFiles(Users(0));
  EXPECT_EXIT(calm.RunInChild([&] { WriteStatisticsBulletin(calm.P(), calm.dir.File("BULL")); }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(FileExists(calm.dir.File("BULL.CLR")));
}

}  // namespace
}  // namespace tb::test
