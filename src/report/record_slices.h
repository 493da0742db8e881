#pragma once
// A pass over a large user file split into slices of records, each worked on by a thread of
// its own: the check and the export do little work per record, so on a large file the
// processors, not the disk, set the pace. A small file is one slice on the calling thread.
#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace tb {

struct RecordSlice {
  std::int32_t first = 0;
  std::int32_t end = 0;  // one past the last record
};

// Fewer records than this to a slice are not worth a thread.
inline constexpr std::int32_t kMinSliceRecords = 4096;
inline constexpr unsigned kMaxSlices = 8;

// Records 0 to count - 1 in consecutive slices, in record order (none for an empty file).
inline std::vector<RecordSlice> SlicesOf(std::int32_t count) {
  const unsigned processors = std::max(1u, std::min(kMaxSlices, std::thread::hardware_concurrency()));
  const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(processors, count / kMinSliceRecords));
  const std::int32_t slices = std::max<std::int32_t>(1, wanted);
  std::vector<RecordSlice> result;
  for (std::int32_t i = 0; i < slices && count > 0; ++i) {
    const auto first = static_cast<std::int32_t>(static_cast<std::int64_t>(count) * i / slices);
    const auto end = static_cast<std::int32_t>(static_cast<std::int64_t>(count) * (i + 1) / slices);
    result.push_back({first, end});
  }
  return result;
}

// Runs work(index, slice) for every slice, the first on the calling thread, and returns once
// all are done. work must not throw.
template <typename Work>
void RunSlices(const std::vector<RecordSlice>& slices, Work&& work) {
  std::vector<std::thread> threads;
  threads.reserve(slices.size());
  for (std::size_t i = 1; i < slices.size(); ++i) threads.emplace_back([&work, &slices, i] { work(i, slices[i]); });
  if (!slices.empty()) work(std::size_t{0}, slices[0]);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tb
