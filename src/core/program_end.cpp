/*
 * Ends a run by throwing, so the stack unwinds through destructors up to whoever catches.
 */
#include "core/program_end.h"

#include "host/file_system.h"

namespace tb {

// The base is initialised first, so the message still reads filePath before path takes it by move.
FatalFileError::FatalFileError(std::string filePath, int errorNumber)
    : std::runtime_error(filePath + ": " + host::ErrorText(errorNumber)),
      path(std::move(filePath)),
      error(errorNumber) {}

void EndProgram(int exitCode, std::string lastLines) { throw ProgramEnd{exitCode, std::move(lastLines)}; }

void FailOnFile(const std::string& path, int error) { throw FatalFileError(path, error); }

}  // namespace tb
