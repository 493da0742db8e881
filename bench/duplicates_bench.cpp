// The duplicate search's own work on a user file against reading the same file once, in one
// process, alternating the two, median of many runs: the reading of every record's key, the
// grouping of equal keys and the walk over every pair in the order the search shows them,
// without its windows and pauses. Prints each median and the ratio; exits 1 above 3x.
//
//   tb_bench_duplicates DIR [RUNS]     (DIR holds TBUSERS.DAT; RUNS default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_program.h"
#include "core/input.h"
#include "core/program.h"
#include "core/user_record.h"
#include "editor/record_screen.h"
#include "maintenance/duplicates.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The reference: every byte of TBUSERS.DAT read once, in the blocks a whole-file pass uses.
std::int64_t ReadOnce(tb::Program& p) {
  std::vector<std::uint8_t> block(208 * tb::kUserRecordSize);
  std::int64_t bytes = 0;
  p.userFile.Seek(0);
  for (;;) {
    const std::int32_t got = p.userFile.ReadRecords(block.data(), 208);
    if (got <= 0) break;
    bytes += static_cast<std::int64_t>(got) * static_cast<std::int64_t>(tb::kUserRecordSize) + block[0];
  }
  return bytes;
}

// The search's work for one kind, abort keys polled as in the search; the number of pairs.
std::int64_t SearchWork(tb::Program& p, int kind) {
  bool abort = false;
  p.userFile.Seek(0);
  const tb::KeyTable table = tb::ReadDuplicateKeys(
      p, tb::KeyFieldOf(kind), [&](std::int32_t) { return !tb::AbortKeyPressed(p, abort); });
  // Each pair is looked at, not merely counted.
  std::int64_t pairs = 0;
  std::int64_t checksum = 0;
  tb::EqualPairs(table).ForEachFirst([&](std::int32_t i, std::span<const std::int32_t> partners) {
    pairs += static_cast<std::int64_t>(partners.size());
    std::uint32_t sum = 0;
    for (const std::int32_t j : partners) sum += static_cast<std::uint32_t>(j);
    checksum += sum + static_cast<std::uint32_t>(i);
    return true;
  });
  return checksum == -1 ? 0 : pairs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  tb::bench::BenchProgram run(argv[1]);
  tb::Program& p = run.p;
  if (p.userFile.Open(p.names.userFile, tb::kUserRecordSize) != 0) {
    std::fprintf(stderr, "cannot open %s\n", p.names.userFile.c_str());
    return 2;
  }
  std::printf("TBUSERS.DAT: %d records\n", p.userFile.Count());

  const struct {
    const char* name;
    int kind;
  } kinds[] = {{"password", tb::kPasswordKind}, {"birth date", tb::kBirthDateKind}, {"phone", tb::kPhoneKind}};
  std::vector<double> read;
  std::vector<std::vector<double>> search(std::size(kinds));
  std::vector<std::int64_t> pairs(std::size(kinds));
  std::int64_t sink = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    sink += ReadOnce(p);
    read.push_back(MsSince(start));
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
      start = Clock::now();
      pairs[k] = SearchWork(p, kinds[k].kind);
      search[k].push_back(MsSince(start));
    }
  }

  const double reference = Median(read);
  std::printf("%-24s %10s %8s %10s\n", "work", "median_ms", "ratio", "pairs");
  std::printf("%-24s %10.3f %8.2f %10s\n", "read TBUSERS.DAT once", reference, 1.0, "-");
  bool withinLimit = true;
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    const double median = Median(search[k]);
    const double ratio = median / reference;
    withinLimit = withinLimit && ratio <= 3.0;
    std::printf("%-24s %10.3f %8.2f %10lld\n", (std::string("duplicates: ") + kinds[k].name).c_str(), median,
                ratio, static_cast<long long>(pairs[k]));
  }
  if (sink == 42) std::printf("\n");  // keeps the reads from being optimised away
  if (!withinLimit) {
    std::printf("slower than 3x reading the file\n");
    return 1;
  }
  return 0;
}
