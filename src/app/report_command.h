#pragma once
// tbusers --check and tbusers --export: read-only reports on the user file of the current
// directory, answered before anything else (no start-up checks, no questions, no terminal).
#include <string>
#include <vector>

namespace tb {

// The exit code of the report the arguments ask for, once it has run; -1 when their first
// word is neither --check nor --export.
int RunReportCommand(const std::vector<std::string>& arguments);

}  // namespace tb
