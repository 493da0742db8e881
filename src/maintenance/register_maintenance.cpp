/*
 * Ties extended key codes to the maintenance commands by filling the editor's command table, and
 * marks the two commands that need their own handling of the lock.
 */
#include "maintenance/maintenance.h"

#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "editor/editor.h"
#include "maintenance/add_user.h"
#include "maintenance/dos_shell.h"
#include "maintenance/duplicates.h"
#include "maintenance/find_user.h"
#include "maintenance/help_screens.h"
#include "maintenance/pack.h"
#include "maintenance/seek_record.h"

namespace tb {
namespace {

// Pack's own questions come only after a yes here; any other answer returns before PackUserFile
// has touched a file.
void PackAfterConfirmation(Program& p) {
  if (ConfirmCorrect(p, "Pack Users File")) PackUserFile(p);
}

}  // namespace

void RegisterMaintenanceCommands(Editor& e) {
  auto& extended = e.commands.extended;
  extended[kF1] = OnProgram(ShowExtendedFunctions);
  // UnlessReadOnly wraps the whole command, confirmation included; F9 below is wrapped the same
  // way.
  extended[kF3] = UnlessReadOnly(OnProgram(PackAfterConfirmation));
  extended[kAltF3] = OnProgram(ShowScheduledEventUsage);  // Shift+F3 arrives as the same code
  extended[kAltJ] = RunDosShell;
  // Table entries receive only the editor, so each lambda fixes the kind for the shared search.
  extended[kF4] = [](Editor& editor) { FindDuplicates(editor, kPasswordKind); };
  extended[kF5] = [](Editor& editor) { FindDuplicates(editor, kBirthDateKind); };
  extended[kF6] = [](Editor& editor) { FindDuplicates(editor, kPhoneKind); };
  extended[kF7] = FindUser;
  extended[kF8] = SeekRecord;
  extended[kF9] = UnlessReadOnly(AddUser);
  // The pack replaces the files; the shell must leave another tbusers free to.
  e.commands.extendedOwnLock[kF3] = true;
  e.commands.extendedOwnLock[kAltJ] = true;
}

}  // namespace tb
