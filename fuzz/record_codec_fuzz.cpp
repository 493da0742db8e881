// The three record layouts round trip whatever bytes a file holds: decoding and encoding again
// gives the same bytes, so a record the editor only looked at is written back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/user_record.h"

namespace {

// The record of size bytes that the input starts with, filled up with its own bytes again.
std::vector<std::uint8_t> RecordOf(const std::uint8_t* data, std::size_t size, std::size_t recordSize) {
  std::vector<std::uint8_t> record(recordSize, 0);
  for (std::size_t i = 0; size > 0 && i < recordSize; ++i) record[i] = data[i % size];
  return record;
}

template <typename Decode, typename Encode>
void RoundTrip(const std::vector<std::uint8_t>& record, Decode decode, Encode encode) {
  std::vector<std::uint8_t> again(record.size(), 0xA5);
  const auto decoded = decode(record.data());
  encode(decoded, again.data());
  if (again != record) std::abort();
  // Decoding the encoded bytes gives the same record.
  if (!(decode(again.data()) == decoded)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RoundTrip(RecordOf(data, size, tb::kUserRecordSize), tb::DecodeUserRecord, tb::EncodeUserRecord);
  RoundTrip(RecordOf(data, size, tb::kPointerRecordSize), tb::DecodePointerRecord, tb::EncodePointerRecord);
  RoundTrip(RecordOf(data, size, tb::kLastMessageRecordSize), tb::DecodeLastMessageRecord,
            tb::EncodeLastMessageRecord);
  // The text of every string field stays within its width, whatever its length byte says.
  const tb::UserRecord user = tb::DecodeUserRecord(RecordOf(data, size, tb::kUserRecordSize).data());
  if (user.userName.Text().size() > 30 || user.password.Text().size() > 14) std::abort();
  return 0;
}
