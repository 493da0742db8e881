#pragma once
// tbusers --history [NAME] [--json] [--with-passwords]: the journal newest first, one line per
// field a change made, or the entries themselves as JSON Lines. Read-only.
#include <string>
#include <vector>

namespace tb {

namespace host {
class FileSystem;
class ReportOutput;
}  // namespace host

// The exit code: 0 shown, 1 a journal that cannot be read, 2 arguments it does not take.
// Lines about the journal (lines skipped, why it cannot be read) go to problems.
int ShowJournalHistory(host::FileSystem& fs, const std::string& directory, const std::vector<std::string>& arguments,
                       host::ReportOutput& out, std::vector<std::string>& problems);

}  // namespace tb
