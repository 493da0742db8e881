#pragma once
// The command-line switches of a run with arguments.
#include <string>
#include <string_view>

namespace tb {

struct Program;

// Looks for the first switch among the arguments and runs its job or writes its usage text;
// ends the program either way. Returns only when no argument is a switch.
void DispatchCommandLine(Program& p);

// True when the run's job only reads the data files (/S, /N, a dry run of /C): start-up opens
// them read-only then. The runs of other options (an undo, a restore) open them as ever.
bool CommandLineOnlyReads(const Program& p);

// The directory part of a path (kept whole, case kept) and its name part cut to 8
// characters, without the extension.
std::string SplitJobPath(std::string_view path);

}  // namespace tb
