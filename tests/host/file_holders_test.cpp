/*
 * Asks which processes have a file open and checks the answer against helper processes whose pids
 * are known. The holders are matched by the file itself, the asking process is left out, and a
 * file that nobody holds gives an empty list. The second test asks about several paths in one
 * call.
 */
#include "host/file_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/holding_process.h"
#include "support/program_fixture.h"

namespace tb::host {
namespace {

TEST(FileHolders, OtherProcessesHoldingAFileAreNamedButNeverThisOne) {
  test::TempDir dir;
  const std::string held = dir.File("TBUSERS.DAT");
  const std::string free = dir.File("TBUSERS.MSG");
  test::WriteFileBytes(held, {1, 2, 3});
  test::WriteFileBytes(free, {4});
  // This process's own opens do not count: the pack that asks holds the files itself.
  const int own = open(held.c_str(), O_RDONLY);
  // Without a real open here the empty answer below would prove nothing. It stays open to the end,
  // so the later count of two leaves it out as well.
  ASSERT_GE(own, 0);
  EXPECT_TRUE(OtherProcessesHolding(held).empty());

  test::HoldingProcess first(held);
  test::HoldingProcess second(held);
  ASSERT_GT(first.Pid(), 0);
  ASSERT_GT(second.Pid(), 0);
  const std::vector<FileHolder> holders = OtherProcessesHolding(held);
  ASSERT_EQ(holders.size(), 2u);
  // Holders are expected in ascending pid order. The helper started first need not have the lower
  // pid, since pid numbers wrap around.
  EXPECT_EQ(holders[0].pid, std::min(first.Pid(), second.Pid()));
  EXPECT_EQ(holders[1].pid, std::max(first.Pid(), second.Pid()));
  EXPECT_EQ(holders[0].program, "sleep");
  // Found by the file, not by the name it was opened by.
  const std::string other = dir.File("second-name");
  ASSERT_EQ(link(held.c_str(), other.c_str()), 0);
  EXPECT_EQ(OtherProcessesHolding(other).size(), 2u);

  // An existing file without holders and a missing path both give an empty list.
  EXPECT_TRUE(OtherProcessesHolding(free).empty());
  EXPECT_TRUE(OtherProcessesHolding(dir.File("missing")).empty());
  close(own);
}

TEST(FileHolders, SeveralFilesAskedTogetherEachGetTheirOwnHolders) {
  test::TempDir dir;
  const std::string users = dir.File("TBUSERS.DAT");
  const std::string messages = dir.File("TBUSERS.MSG");
  const std::string free = dir.File("TBUSERS.PTR");
  for (const std::string& path : {users, messages, free}) test::WriteFileBytes(path, {1});
  test::HoldingProcess ofUsers(users);
  test::HoldingProcess ofMessages(messages);
  ASSERT_GT(ofUsers.Pid(), 0);
  ASSERT_GT(ofMessages.Pid(), 0);
  const std::vector<std::vector<FileHolder>> holders =
      OtherProcessesHolding(std::vector<std::string>{users, dir.File("missing"), messages, free});
  // One list per path, in the order asked. The missing path keeps its empty place, so the messages
  // file is at index 2.
  ASSERT_EQ(holders.size(), 4u);
  ASSERT_EQ(holders[0].size(), 1u);
  EXPECT_EQ(holders[0][0].pid, ofUsers.Pid());
  EXPECT_EQ(holders[0][0].program, "sleep");
  EXPECT_TRUE(holders[1].empty());
  ASSERT_EQ(holders[2].size(), 1u);
  EXPECT_EQ(holders[2][0].pid, ofMessages.Pid());
  EXPECT_TRUE(holders[3].empty());
}

}  // namespace
}  // namespace tb::host
