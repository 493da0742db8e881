#pragma once
// F9: adding a user at the end of the three files.

namespace tb {

struct Editor;

// Asks for the new user's name, password, city, phone number, birth date and security level
// and appends the user to TBUSERS.DAT, .PTR and .MSG; any refusal on the way writes nothing.
void AddUser(Editor& e);

}  // namespace tb
