// tb_bench_listing DIR: writes DIR/TBUSERS.TXT, the entries of every user of DIR/TBUSERS.DAT in
// record order, each as the sorted listing writes it, for bench/tb2pcb.sh. (The converter's
// cost does not depend on the order of the entries, only on their text.)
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
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (data->ReadAt(0, bytes.data(), bytes.size()) != size) return 1;
  std::string text;
  tb::ListingEntry entry;
  const std::int32_t count = static_cast<std::int32_t>(bytes.size() / tb::kUserRecordSize);
  for (std::int32_t r = 0; r < count; ++r) {
    const tb::UserRecord user =
        tb::DecodeUserRecord(bytes.data() + static_cast<std::size_t>(r) * tb::kUserRecordSize);
    tb::FormatListingEntry(r + 1, r, user, entry);
    text += entry.text;
  }
  const auto listing = fs.Open(dir + "/TBUSERS.TXT", tb::host::OpenMode::Create, error, true);
  if (!listing || listing->WriteAt(0, text.data(), text.size()) != 0 || listing->Close() != 0) {
    std::fprintf(stderr, "tb_bench_listing: cannot write %s/TBUSERS.TXT\n", dir.c_str());
    return 1;
  }
  return 0;
}
