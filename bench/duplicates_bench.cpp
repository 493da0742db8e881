// The duplicate search's own work on a user file against reading the same file once, in one
// process, taken in turn (ABBA: read, search, search, read, ...), median of the pair ratios and
// their range: the reading of every record's key, the grouping of equal keys and the walk over
// every pair in the order the search shows them, without its windows and pauses; and the time
// from the start of the search to its first pair. Exits 1 when a median ratio is above 3x.
//
//   tb_bench_duplicates DIR [RUNS] [MAX_PAIRS]   (DIR holds TBUSERS.DAT; RUNS default 200;
//                                                 the walk stops after MAX_PAIRS, default all)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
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

struct SearchTimes {
  double firstPairMs = 0;  // the start of the search to its first pair (or to its end)
  std::int64_t pairs = 0;
};

// The search's work for one kind, abort keys polled as in the search, up to maxPairs pairs.
SearchTimes SearchWork(tb::Program& p, tb::DuplicateKind kind, std::int64_t maxPairs) {
  const auto start = Clock::now();
  SearchTimes times;
  bool abort = false;
  p.userFile.Seek(0);
  const tb::KeyTable table = tb::ReadDuplicateKeys(
      p, tb::KeyFieldOf(kind), [&](std::int32_t) { return !tb::AbortKeyPressed(p, abort); });
  // Each pair is looked at, not merely counted.
  std::int64_t checksum = 0;
  bool first = true;
  tb::EqualPairs(table).ForEachFirst([&](std::int32_t i, std::span<const std::int32_t> partners) {
    if (first) {
      times.firstPairMs = MsSince(start);
      first = false;
    }
    const std::size_t taken = static_cast<std::size_t>(std::min<std::int64_t>(maxPairs - times.pairs, static_cast<std::int64_t>(partners.size())));
    times.pairs += static_cast<std::int64_t>(taken);
    std::uint32_t sum = 0;
    for (const std::int32_t j : partners.first(taken)) sum += static_cast<std::uint32_t>(j);
    checksum += sum + static_cast<std::uint32_t>(i);
    return times.pairs < maxPairs;
  });
  if (first) times.firstPairMs = MsSince(start);
  if (checksum == -1) times.pairs = 0;
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  const std::int64_t maxPairs = argc > 3 ? std::max<std::int64_t>(1, std::atoll(argv[3])) : INT64_MAX;
  tb::bench::BenchProgram run(argv[1]);
  tb::Program& p = run.p;
  if (p.userFile.Open(p.names.userFile, tb::kUserRecordSize) != 0) {
    std::fprintf(stderr, "cannot open %s\n", p.names.userFile.c_str());
    return 2;
  }
  std::printf("TBUSERS.DAT: %d records\n", p.userFile.Count());

  const struct {
    const char* name;
    tb::DuplicateKind kind;
  } kinds[] = {{"password", tb::kPasswordKind}, {"birth-date", tb::kBirthDateKind}, {"phone", tb::kPhoneKind}};
  std::printf("%-10s %9s %9s %6s %6s %6s %12s %9s\n", "work", "read_ms", "ms", "ratio", "lo", "hi", "pairs", "first_ms");
  bool withinLimit = true;
  std::int64_t sink = 0;
  for (const auto& kind : kinds) {
    std::vector<double> read, search, ratios, first;
    std::int64_t pairs = 0;
    for (int r = 0; r < runs; ++r) {
      // ABBA: the read first in even runs, the search first in odd ones.
      double readMs = 0;
      double searchMs = 0;
      for (int side = 0; side < 2; ++side) {
        const auto start = Clock::now();
        if ((side == 0) == (r % 2 == 0)) {
          sink += ReadOnce(p);
          readMs = MsSince(start);
        } else {
          const SearchTimes times = SearchWork(p, kind.kind, maxPairs);
          searchMs = MsSince(start);
          pairs = times.pairs;
          first.push_back(times.firstPairMs);
        }
      }
      read.push_back(readMs);
      search.push_back(searchMs);
      ratios.push_back(searchMs / readMs);
    }
    const double ratio = Median(ratios);
    withinLimit = withinLimit && ratio <= 3.0;
    std::printf("%-10s %9.3f %9.3f %6.2f %6.2f %6.2f %12lld %9.3f\n", kind.name, Median(read), Median(search), ratio,
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                static_cast<long long>(pairs), Median(first));
  }
  if (sink == 42) std::printf("\n");  // keeps the reads from being optimised away
  if (!withinLimit) {
    std::printf("slower than 3x reading the file\n");
    return 1;
  }
  return 0;
}
