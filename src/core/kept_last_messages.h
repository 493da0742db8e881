#pragma once
// The records of an old TBUSERS.MSG that a repair gives back to their users, so that the
// callers' last-read pointers survive a file the BBS left one record short or long. Each user
// gets the old record that holds the user's name: at the user's own number first, else the
// first one of that name that no user before took.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

namespace tb {

class KeptLastMessages {
 public:
  // Reads the names of the old file, which must stay open while records are taken; 0, or the
  // errno when it cannot be read whole (then none is kept).
  int Load(host::File& old);
  // Fills record (one last-message record) with the old record for user n named name, which
  // no other user gets after it; false when there is none, or when it cannot be read (error
  // then set to the errno, otherwise 0).
  bool Take(std::int32_t n, std::string_view name, std::uint8_t* record, int& error);

 private:
  bool Free(std::int32_t index, std::string_view name) const;

  host::File* old_ = nullptr;
  std::vector<std::string> names_;     // by old record number
  std::vector<std::int32_t> byName_;   // the old record numbers ordered by name, then number
  std::vector<std::int32_t> resumeAt_; // per first position of a name in byName_: where its search goes on
  std::vector<bool> taken_;
};

}  // namespace tb
