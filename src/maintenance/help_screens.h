#pragma once
// The two help pop-ups of the editor: the extended functions (F1) and how to run the
// scheduled events (Alt+F3). Each waits for one key and gives the screen back as it was.

namespace tb {

struct Program;

void ShowExtendedFunctions(Program& p);
void ShowScheduledEventUsage(Program& p);

}  // namespace tb
