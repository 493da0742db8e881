#pragma once
// The integrity check of the user file set (tbusers --check): TBUSERS.DAT, .PTR and .MSG of a
// directory, opened read-only and never changed. Made to run from cron before the nightly
// jobs: silent when all is well.
#include <string>

#include "host/file_system.h"

namespace tb {

struct CheckOutcome {
  // 0 all well, 1 problems found, 2 the files could not be read.
  int exitCode = 0;
  std::string report;  // for standard output: one line per finding, grouped by kind
  std::string error;   // for standard error, when the files could not be read
};

// verbose: the record counts and a closing line even when all is well.
CheckOutcome CheckUserFiles(host::FileSystem& fs, const std::string& directory, bool verbose);

}  // namespace tb
