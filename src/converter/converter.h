#pragma once
// tb2pcb: turns the sorted listing TBUSERS.TXT into a PCBoard users file, one 400-byte record
// per listed user, showing each user as it goes.
#include <string>
#include <vector>

#include "converter/converter_screen.h"
#include "host/file_system.h"

namespace tb::converter {

// Exit codes.
inline constexpr int kExitDone = 0;         // converted to the end of the input, or the syntax screen
inline constexpr int kExitStopped = 1;      // the conversion stopped early; the records before stay
inline constexpr int kExitCannotOpen = 2;   // the input could not be opened or the output created

// Clears the screen and shows the error and syntax screen (nothing is opened or created).
void ShowConverterUsage(ConverterScreen& screen);

// The whole run for the arguments after the program name: the syntax screen when a name is
// missing, else the conversion. Reports a file that cannot be opened or created as one line
// to errors. Returns the exit code.
int RunConverter(const std::vector<std::string>& arguments, host::FileSystem& fs,
                 ConverterScreen& screen, const OutputSink& errors);

}  // namespace tb::converter
