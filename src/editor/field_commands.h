#pragma once
// The field commands of the record screen.

namespace tb {

struct Program;

// Binds N, A, P, #, S, E, M, G, @, X, L, &, \, H, $, C, T, U, D into the character table.
void RegisterFieldCommands(Program& p);

void EditUserName(Program& p);
void EditCityState(Program& p);
void EditPassword(Program& p);
void EditPhoneNumber(Program& p);
void EditSecurityLevel(Program& p);
void EditFileArea(Program& p);
void EditMsgConference(Program& p);
void EditAnsiColor(Program& p);
void EditDisplaySize(Program& p);
void ToggleExpertMode(Program& p);
void ToggleLockedOut(Program& p);
void ToggleDeletion(Program& p);
void ToggleScrollBack(Program& p);
void ToggleHotKey(Program& p);
void ToggleMorePrompt(Program& p);
void DatesMenu(Program& p);
void TimeMenu(Program& p);
void UploadsMenu(Program& p);
void DownloadsMenu(Program& p);

}  // namespace tb
