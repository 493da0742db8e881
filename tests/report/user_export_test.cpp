#include "report/user_export.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

// One thread for the files a thread cannot gain on (a board of 32,767 users is
// one); more only for larger files, never more than the process may run on or
// than eight.
TEST(ExportWorkers, OneThreadBelowTheSizeThatGainsAndNoMoreThanTheProcessorsAllowed) {
  struct Case {
    std::int32_t records;
    unsigned processors;
    unsigned workers;
  };
  const Case cases[] = {
      {0, 15, 1},
      {32767, 15, 1},
      {2 * kExportRecordsPerWorker - 1, 15, 1},
      {2 * kExportRecordsPerWorker, 15, 2},
      {1000000, 15, 8},
      {1000000, 1, 1},
      {1000000, 3, 3},
      {2000000000, 64, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExportWorkers(c.records, c.processors), c.workers) << c.records << " on " << c.processors;
  }
}

}  // namespace
}  // namespace tb
