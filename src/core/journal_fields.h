#pragma once
// The fields a change of a user record made, as the journal and its readers name them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/journal_entry.h"
#include "core/user_record.h"
#include "core/user_record_fields.h"

namespace tb {

// The name a field goes by in the journal: the record screen's label, else the field's own.
std::string JournalFieldName(const UserField& field);

// True when the field's bytes differ between the two records.
bool FieldDiffers(const UserField& field, const std::uint8_t* a, const std::uint8_t* b);

// The fields whose bytes differ, each with its values as the record screen shows them (UTF-8);
// without before (a user added), every field the screen shows, from an empty value. Fields
// that share a label (the display size) come once.
std::vector<FieldChange> ChangedFields(const UserRecordBytes* before, const UserRecordBytes& after);

// A record's user name as the journal gives it (UTF-8).
std::string JournalUserName(const UserRecordBytes& record);

}  // namespace tb
