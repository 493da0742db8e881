#pragma once
// tbusers --check and tbusers --export: read-only reports on the user file of the current
// directory, answered before anything else (no start-up checks, no questions, no terminal).
#include <string>
#include <vector>

namespace tb {

namespace host {
class FileSystem;
}

// The exit code of the report the arguments ask for, once it has run with its files read and
// written through fs (the real file system in the first form); -1 when their first word is
// neither --check nor --export.
int RunReportCommand(host::FileSystem& fs, const std::vector<std::string>& arguments);
int RunReportCommand(const std::vector<std::string>& arguments);

}  // namespace tb
