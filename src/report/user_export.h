#pragma once
// The export of the user file for other software (tbusers --export): every record of
// TBUSERS.DAT as one CSV row (RFC 4180, a header row first) or one JSON object per line, its
// named fields decoded: texts from code page 437 to UTF-8, dates as stored and as ISO 8601
// where they are valid, booleans as true/false, the protocol by code and by name.
#include <cstdint>
#include <string>

#include "host/clock.h"
#include "host/file_system.h"
#include "host/report_output.h"

namespace tb {

enum class ExportFormat { kCsv, kJson };

struct ExportOptions {
  ExportFormat format = ExportFormat::kCsv;
  bool withPasswords = false;
  // A birth date that the two-digit year would put after today is of the 1900s.
  host::CalendarDate today;
};

// Records a worker thread must have to make up for what it costs (its start, its buffers, the
// hand-over of its chunks): below twice this the export makes its text on one thread.
inline constexpr std::int32_t kExportRecordsPerWorker = 100000;
inline constexpr unsigned kMaxExportWorkers = 8;

// The threads the export makes its text with, for a file of count records on a machine
// where the process may use processors of them.
unsigned ExportWorkers(std::int32_t count, unsigned processors);

// Writes every record of TBUSERS.DAT of directory (read-only) to out, and finishes out.
// 0, or 2 with error set (a line for standard error) when the file cannot be read or the
// output cannot be written. 0 with error set when the file ends in a cut record: the whole
// records are exported, the line says which record was left out. 128 + the signal, with error
// set and out not finished, when a termination is requested (host::TerminationRequested)
// while the export runs: it stops before its next write.
int ExportUsers(host::FileSystem& fs, const std::string& directory, const ExportOptions& options,
                host::ReportOutput& out, std::string& error);

// The header row (CSV; nothing for JSON) and one record with its line end, appended to text.
void AppendExportHeader(const ExportOptions& options, std::string& text);
void AppendExportedRecord(const ExportOptions& options, const std::uint8_t* record, std::int32_t n,
                          std::string& text);

}  // namespace tb
