#include "maintenance/maintenance.h"

#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "core/read_only.h"
#include "editor/record_screen.h"
#include "maintenance/add_user.h"
#include "maintenance/dos_shell.h"
#include "maintenance/duplicates.h"
#include "maintenance/find_user.h"
#include "maintenance/help_screens.h"
#include "maintenance/pack.h"
#include "maintenance/seek_record.h"

namespace tb {
namespace {

void PackAfterConfirmation(Program& p) {
  if (ConfirmCorrect(p, "Pack Users File")) PackUserFile(p);
}

}  // namespace

void RegisterMaintenanceCommands(Program& p) {
  auto& extended = p.commands.extended;
  extended[kF1] = ShowExtendedFunctions;
  extended[kF3] = UnlessReadOnly(PackAfterConfirmation);
  extended[kAltF3] = ShowScheduledEventUsage;  // Shift+F3 arrives as the same code
  extended[kAltJ] = RunDosShell;
  extended[kF4] = [](Program& q) { FindDuplicates(q, kPasswordKind); };
  extended[kF5] = [](Program& q) { FindDuplicates(q, kBirthDateKind); };
  extended[kF6] = [](Program& q) { FindDuplicates(q, kPhoneKind); };
  extended[kF7] = FindUser;
  extended[kF8] = SeekRecord;
  extended[kF9] = UnlessReadOnly(AddUser);
  // The pack replaces the files; the shell must leave another tbusers free to.
  p.commands.extendedOwnLock[kF3] = true;
  p.commands.extendedOwnLock[kAltJ] = true;
}

}  // namespace tb
