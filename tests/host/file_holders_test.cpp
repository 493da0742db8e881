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
  ASSERT_GE(own, 0);
  EXPECT_TRUE(OtherProcessesHolding(held).empty());

  test::HoldingProcess first(held);
  test::HoldingProcess second(held);
  ASSERT_GT(first.Pid(), 0);
  ASSERT_GT(second.Pid(), 0);
  const std::vector<FileHolder> holders = OtherProcessesHolding(held);
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0].pid, std::min(first.Pid(), second.Pid()));
  EXPECT_EQ(holders[1].pid, std::max(first.Pid(), second.Pid()));
  EXPECT_EQ(holders[0].program, "sleep");
  // Found by the file, not by the name it was opened by.
  const std::string other = dir.File("second-name");
  ASSERT_EQ(link(held.c_str(), other.c_str()), 0);
  EXPECT_EQ(OtherProcessesHolding(other).size(), 2u);

  EXPECT_TRUE(OtherProcessesHolding(free).empty());
  EXPECT_TRUE(OtherProcessesHolding(dir.File("missing")).empty());
  close(own);
}

}  // namespace
}  // namespace tb::host
