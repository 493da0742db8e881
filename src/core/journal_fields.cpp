/*
 * Finds the changed fields of a user record by comparing the raw bytes at each field's offset and
 * width, and turns names and values into UTF-8 text for the journal.
 */
#include "core/journal_fields.h"

#include <algorithm>
#include <cstring>

#include "host/cp437.h"

namespace tb {

std::string JournalFieldName(const UserField& field) { return field.label != nullptr ? field.label : field.name; }

bool FieldDiffers(const UserField& field, const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a + field.offset, b + field.offset, field.width) != 0;
}

std::vector<FieldChange> ChangedFields(const UserRecordBytes* before, const UserRecordBytes& after) {
  std::vector<FieldChange> changes;
  for (const UserField& field : kUserRecordFields) {
    // Given a before record, fields with equal bytes are passed over; without one, fields that
    // have no label are.
    if (before != nullptr ? !FieldDiffers(field, before->data(), after.data()) : field.label == nullptr) continue;
    const std::string name = JournalFieldName(field);
    // The first listed field of a name supplies the values; a later one is dropped even if it
    // changed too.
    if (std::any_of(changes.begin(), changes.end(), [&](const FieldChange& c) { return c.name == name; })) continue;
    changes.push_back({name, before != nullptr ? host::Cp437ToUtf8(UserFieldText(field, before->data())) : "",
                       host::Cp437ToUtf8(UserFieldText(field, after.data()))});
  }
  return changes;
}

std::string JournalUserName(const UserRecordBytes& record) {
  return host::Cp437ToUtf8(StringAt(record.data(), user_field::kUserName));
}

}  // namespace tb
