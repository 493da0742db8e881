#pragma once
// tb2pcb: turns the sorted listing TBUSERS.TXT into a PCBoard users file, one 400-byte record
// per listed user, showing each user as it goes.
#include <string>
#include <vector>

#include "converter/converter_screen.h"
#include "host/file_system.h"

namespace tb::converter {

// Exit codes.
inline constexpr int kExitDone = 0;         // converted to the end of the input
inline constexpr int kExitStopped = 1;      // stopped early: the old output stays, the records
                                            // before the stop are in OUTPUT.partial
inline constexpr int kExitUsage = 2;        // a name missing: the syntax screen, nothing opened
inline constexpr int kExitCannotOpen = 2;   // the input could not be opened or the output created

// Clears the screen and shows the error and syntax screen (nothing is opened or created).
void ShowConverterUsage(ConverterScreen& screen);

// The name a conversion that stopped early leaves its records under, beside output.
std::string PartialOutputName(const std::string& output);

// The whole run for the arguments after the program name: the syntax screen when a name is
// missing, else the conversion, which replaces the output only when it reached the end of
// the listing. Ends with a line below the frame saying how many users went to which file.
// Reports a file that cannot be opened or created as one line to errors. Returns the exit
// code.
int RunConverter(const std::vector<std::string>& arguments, host::FileSystem& fs,
                 ConverterScreen& screen, const OutputSink& errors);

}  // namespace tb::converter
