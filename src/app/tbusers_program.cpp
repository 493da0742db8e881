// One run of tbusers from the start-up checks to the exit handler. Every way the run ends
// (the editor left, a job done, a refused question, a usage text, a fatal file error) comes
// back here, so the exit handler runs exactly once, before the process ends.
#include "app/tbusers_program.h"

#include <cerrno>

#include "core/program.h"
#include "core/program_end.h"
#include "editor/editor.h"
#include "editor/editor_loop.h"
#include "editor/field_commands.h"
#include "editor/protocol_menu.h"
#include "host/process.h"
#include "jobs/dispatch.h"
#include "jobs/jobs.h"
#include "listing/listing.h"
#include "maintenance/maintenance.h"

namespace tb {
namespace {

constexpr int kUnknownSwitchExitCode = 2;

// The exit code of a fatal file error is the OS error number; one that cannot be told
// must still not look like success.
int FatalExitCode(int error) { return error > 0 && error < 256 ? error : 1; }

void RunInteractiveOrDispatch(Program& p) {
  StartUpChecks(p);
  if (!p.HasArguments()) {
    Editor editor(p);
    RegisterCommands(editor);
    RunRecordEditor(editor);
    return;
  }
  ShowBanner(p);
  DispatchCommandLine(p);
  // The dispatch returns only when no argument was a switch. That is a usage error, so that
  // "tbusers --chek && tbusers /C 5" stops at the typing mistake.
  p.console.WriteLine("Invalid command line parameter!\a");
  EndProgram(kUnknownSwitchExitCode);
}

}  // namespace

void RegisterCommands(Editor& e) {
  RegisterEditorCommands(e);
  RegisterFieldCommands(e);
  RegisterProtocolMenu(e);
  RegisterMaintenanceCommands(e);
  RegisterListingCommands(e);
}

void RegisterAll(Program& p) { RegisterJobs(p); }

int RunTbusers(Program& p, std::string& fatalLine) {
  fatalLine.clear();
  int code = 0;
  try {
    RunInteractiveOrDispatch(p);
  } catch (const ProgramEnd& end) {
    code = end.exitCode;
    fatalLine = end.lastLines;
  } catch (const FatalFileError& error) {
    if (const int signal = host::TerminationRequested(); signal != 0 && error.error == EINTR) {
      // A wait that the SIGTERM or SIGHUP cut short: the signal's end, not a file's fault.
      code = 128 + signal;
    } else {
      code = FatalExitCode(error.error);
      fatalLine = std::string("tbusers: ") + error.what();
    }
  } catch (...) {
    // Not one of the program's own ends (a fault of the program itself): the files are
    // still closed and the screen put right before the caller hears of it.
    ExitHandler(p);
    throw;
  }
  // A data file that does not close cleanly may not hold what was written to it: a run that
  // would have ended well says so and fails instead.
  for (RecordFile* file : {&p.userFile, &p.pointerFile, &p.lastMessageFile}) {
    const std::string path = file->Path();
    if (const int error = file->Close(); error != 0 && code == 0) {
      code = FatalExitCode(error);
      fatalLine = std::string("tbusers: ") + FatalFileError(path, error).what();
    }
  }
  ExitHandler(p);
  return code;
}

int RunTbusers(Program& p) {
  std::string ignored;
  return RunTbusers(p, ignored);
}

}  // namespace tb
