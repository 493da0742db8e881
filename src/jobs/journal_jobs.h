#pragma once
// The jobs that take changes back: tbusers --undo ID [--dry-run] and
// tbusers --restore ID|NAME|--all-of-pack ID [--dry-run].
#include <string>
#include <vector>

namespace tb {

struct Program;

// words: the arguments after the switch. Both end the program: 0 done, 1 something refused or
// left (each named in a line), 2 arguments they do not take.
void UndoJob(Program& p, const std::vector<std::string>& words);
void RestoreJob(Program& p, const std::vector<std::string>& words);

}  // namespace tb
