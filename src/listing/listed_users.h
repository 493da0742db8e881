#pragma once
// The listed bytes of the users' records in the listing's order. The records come from all
// over the file, so they are gathered a segment of the order at a time, each segment in one
// pass over the user file in large sequential blocks: a file of up to segmentBytes /
// kListedRecordBytes users (over half a million by default) is read once, a larger one once per
// segment, and the memory stays within segmentBytes and 4 bytes a record whatever the size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tb {

struct Program;
class AbortPoll;

inline constexpr std::size_t kListingSegmentBytes = 80u * 1024 * 1024;

class ListedUsers {
 public:
  // order: record indexes of TBUSERS.DAT, as the listing lists them; it must outlive this.
  ListedUsers(Program& p, const std::vector<std::int32_t>& order, AbortPoll& poll,
              std::size_t segmentBytes = kListingSegmentBytes);

  // The kListedRecordBytes of the record at position i of the order (from 0), read with its
  // segment when i lies past the segment at hand; nullptr when the abort key stopped the
  // reading. Fatal when the user file cannot be read or lacks the record.
  const std::uint8_t* At(std::size_t i);

 private:
  bool LoadSegment(std::size_t from);

  Program& p_;
  const std::vector<std::int32_t>& order_;
  AbortPoll& poll_;
  const std::int32_t records_;
  std::size_t segmentSize_ = 0;
  std::size_t segmentStart_ = 0;
  std::size_t segmentEnd_ = 0;
  // Where each record of the file stands in the order; -1 for the records the order lacks.
  std::vector<std::int32_t> place_;
  // Not filled first: a segment's pass fills every place its entries use.
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::vector<std::uint8_t> block_;
};

}  // namespace tb
