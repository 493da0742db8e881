#pragma once
// tbusers --duplicates: the users who share a password, a birth date or a phone number, as
// groups a person reads at a glance. F4, F5 and F6 show the same equal keys pair by pair; the
// report shows each shared value once, with every record that holds it.
#include <cstdint>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/report_output.h"
#include "core/user_record_fields.h"
#include "maintenance/duplicate_keys.h"

namespace tb {

// The records (indexes from 0) that share one key, ascending.
using DuplicateGroup = std::vector<std::int32_t>;

// The groups of a key table: every key that two or more records share, largest group first,
// groups of one size in the order their first records come in the file.
std::vector<DuplicateGroup> DuplicateGroupsOf(const KeyTable& table);

// The pairs the editor's search shows for these groups: n * (n - 1) / 2 for a group of n.
std::int64_t PairsOf(const std::vector<DuplicateGroup>& groups);

struct DuplicateReportOptions {
  DuplicateKind kind = kPasswordKind;
  bool json = false;            // one JSON document instead of text
  bool withPasswords = false;   // the shared passwords themselves
};

struct DuplicateReportOutcome {
  int exitCode = 0;    // 0 written (shared values or none), 2 the user file could not be read
  std::string report;  // for standard output
  std::string error;   // for standard error
};

// The report on TBUSERS.DAT of directory, opened read-only, written to out as it is made (on
// a million users it is tens of megabytes) once the file has been read. 0 written; 2, with the
// line for standard error, when the file cannot be read or out not written.
int WriteDuplicateReport(host::FileSystem& fs, const std::string& directory, const DuplicateReportOptions& options,
                         host::ReportOutput& out, std::string& error);

// The same report whole, in the outcome.
DuplicateReportOutcome ReportDuplicates(host::FileSystem& fs, const std::string& directory,
                                        const DuplicateReportOptions& options);

}  // namespace tb
