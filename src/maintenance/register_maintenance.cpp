#include "maintenance/maintenance.h"

#include "core/dos_codes.h"
#include "core/program.h"
#include "maintenance/dos_shell.h"
#include "maintenance/help_screens.h"

namespace tb {

void RegisterMaintenanceCommands(Program& p) {
  auto& extended = p.commands.extended;
  extended[kF1] = ShowExtendedFunctions;
  extended[kAltF3] = ShowScheduledEventUsage;  // Shift+F3 arrives as the same code
  extended[kAltJ] = RunDosShell;
}

}  // namespace tb
