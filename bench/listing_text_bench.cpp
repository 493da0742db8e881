// tb_bench_listing DIR: writes DIR/TBUSERS.TXT, the entries of every user of DIR/TBUSERS.DAT in
// record order, each as the sorted listing writes it, for bench/tb2pcb.sh. (The converter's
// cost does not depend on the order of the entries, only on their text.)
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "host/file_system.h"
#include "listing/listing_entry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tb_bench_listing DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  tb::host::PosixFileSystem fs;
  int error = 0;
  const auto data = fs.Open(dir + "/TBUSERS.DAT", tb::host::OpenMode::ReadOnly, error);
  const std::int64_t size = data ? data->Size() : -1;
  if (size < 0) {
    std::fprintf(stderr, "tb_bench_listing: cannot read %s/TBUSERS.DAT\n", dir.c_str());
    return 1;
  }
  const auto listing = fs.Open(dir + "/TBUSERS.TXT", tb::host::OpenMode::Create, error, true);
  if (!listing) {
    std::fprintf(stderr, "tb_bench_listing: cannot write %s/TBUSERS.TXT\n", dir.c_str());
    return 1;
  }
  // A few thousand records and their entries at a time: a million users fit in little memory.
  constexpr std::int32_t kBlock = 4096;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBlock) * tb::kUserRecordSize);
  std::string text;
  tb::ListingEntry entry;
  const std::int32_t count = static_cast<std::int32_t>(size / static_cast<std::int64_t>(tb::kUserRecordSize));
  std::uint64_t written = 0;
  for (std::int32_t from = 0; from < count; from += kBlock) {
    const std::int32_t n = std::min(kBlock, count - from);
    const std::size_t length = static_cast<std::size_t>(n) * tb::kUserRecordSize;
    if (data->ReadAt(static_cast<std::uint64_t>(from) * tb::kUserRecordSize, bytes.data(), length) !=
        static_cast<std::int64_t>(length)) {
      return 1;
    }
    text.clear();
    for (std::int32_t k = 0; k < n; ++k) {
      tb::FormatListingEntry(from + k + 1, from + k, bytes.data() + static_cast<std::size_t>(k) * tb::kUserRecordSize, entry);
      text += entry.text;
    }
    if (listing->WriteAt(written, text.data(), text.size()) != 0) return 1;
    written += text.size();
  }
  if (listing->Close() != 0) return 1;
  return 0;
}
