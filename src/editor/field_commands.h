#pragma once
// The field commands of the record screen.

namespace tb {

struct Editor;

// Binds N, A, P, #, S, E, M, G, @, X, L, &, \, H, $, C, T, U, D into the character table.
void RegisterFieldCommands(Editor& e);


// Each command below works on the current record in RecordBuffer. One that asks for a value
// takes it only when it was given, confirmed where the command asks "Correct?", and lies in
// the field's range (a value out of range is refused on row 24); an empty reply or Esc leaves
// the field. What changed is written through WriteRecordAt's merge and shown again.

// Asks the full name; a new one, confirmed and held by no other user in TBUSERS.PTR, goes
// into the record and into the record's TBUSERS.PTR entry.
void EditUserName(Editor& e);
// Asks the city and state (blanks tidied as in a name; blanks alone are no reply), confirmed.
void EditCityState(Editor& e);
// Asks the password (blanks tidied as in a name; blanks alone are no reply), confirmed.
void EditPassword(Editor& e);
// Asks a ###-###-#### phone number, confirmed.
void EditPhoneNumber(Editor& e);
// Asks the security level: any 16-bit value.
void EditSecurityLevel(Editor& e);
// Asks the last file area, 1 to 40.
void EditFileArea(Editor& e);
// Asks the message conference, 1 to 40.
void EditMsgConference(Editor& e);
// Asks the ANSI colour, 31 to 37.
void EditAnsiColor(Editor& e);
// Asks the line length (40 to 144) and then the page length (10 to 66); each valid one is
// taken, and the record written after both.
void EditDisplaySize(Editor& e);
// Switches expert mode and writes the record.
void ToggleExpertMode(Editor& e);
// Switches the lock-out and writes the record.
void ToggleLockedOut(Editor& e);
// Switches the deletion mark (a pack removes marked users) and writes the record.
void ToggleDeletion(Editor& e);
// Switches scroll-back and writes the record.
void ToggleScrollBack(Editor& e);
// Switches the hot-key bit of the option byte and writes the record.
void ToggleHotKey(Editor& e);
// Switches the more-prompt bit of the option byte and writes the record.
void ToggleMorePrompt(Editor& e);
// Row 24's menu of the dates: birth date, new-file check, original log-on, subscription.
void DatesMenu(Editor& e);
// Row 24's menu of minutes left today, total times on, times on today, last time on.
void TimeMenu(Editor& e);
// Row 24's menu of the number of uploads and the K uploaded.
void UploadsMenu(Editor& e);
// Row 24's menu of the downloads: number, K, and (only for a user on today) downloads and
// bytes today.
void DownloadsMenu(Editor& e);

}  // namespace tb
