/*
 * Checks the table that describes the user record's fields: lookup by name, labels and units, and
 * the text shown for a value. The text test encodes a UserRecord into raw bytes and hands a field
 * description plus those bytes to UserFieldText, so the offsets in the table and the encoder have
 * to agree. The last test ties duplicate kinds to the fields they compare.
 */
#include "core/user_record_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/user_record.h"

namespace tb {
namespace {

TEST(UserRecordFields, EveryFieldIsFoundByItsNameAndNoOther) {
  for (const UserField& field : kUserRecordFields) {
    SCOPED_TRACE(field.name);
    // Comparing addresses also catches two entries with the same name, since the lookup can return
    // only one of them.
    EXPECT_EQ(FindUserField(field.name), &field);
  }
  // Near misses: the lookup is exact, so different case or a trailing blank finds nothing.
  for (const char* name : {"", "username", "userName ", "record", "hotKey"}) {
    EXPECT_EQ(FindUserField(name), nullptr) << name;
  }
  EXPECT_EQ(FindUserField("subscriptionDate")->offset, 152u);
}

TEST(UserRecordFields, OnlyReservedAreasGoWithoutALabel) {
  for (const UserField& field : kUserRecordFields) {
    SCOPED_TRACE(field.name);
    EXPECT_EQ(field.label == nullptr, field.kind == FieldKind::kReserved);
    EXPECT_EQ(field.unit == MergeUnit::Bytes, field.kind == FieldKind::kReserved);
  }
  ASSERT_EQ(kUserTextFields.size(), 8u);
  EXPECT_STREQ(kUserTextFields.front().name, "userName");
  EXPECT_STREQ(kUserTextFields.back().name, "fileCheckDate");
}

// Values as the record screen shows them, for the kinds and special cases the screen itself
// does not show through these fields (the option bits, reserved bytes, the daily counters).
TEST(UserRecordFields, ValueTextOfEachKind) {
  UserRecord user;
  user.userName.Assign("Ann Example");
  user.securityLevel = -5;
  user.downloads = 2147483647;
  user.defaultProtocol = 7;  // no protocol of the menu
  user.optionFlags = kMorePromptBit | 0x02;
  user.originalLogOn.Assign("1-1-90");
  user.subscriptionDate = kNoSubscriptionLimit + 1;  // 01-01-80 00:00:02
  user.reservedB = 0xA5;
  user.reservedD = {0x00, 0x1F};
  user.expertMode = 9;
  user.lockedOut = 1;
  user.lineLength = 80;
  user.pageLength = 24;
  user.downloadsToday = 250;
  UserRecordBytes bytes;
  EncodeUserRecord(user, bytes.data());
  // Set after encoding, straight in the bytes. The length 200 is cut to the field's 14 bytes, all
  // zero here, hence the expected string of 14 NULs.
  bytes[user_field::kPassword.offset] = 200;  // a length byte beyond the field: its width

  struct Case {
    const UserField& field;
    std::string text;
  };
  namespace f = user_field;
  const std::vector<Case> cases = {
      {f::kUserName, "Ann Example"},
      {f::kPassword, std::string(14, '\0')},
      {f::kSecurityLevel, "-5"},
      {f::kDownloads, "2147483647"},
      {f::kDefaultProtocol, "None"},
      {f::kOptionFlags, "Off, On"},
      {f::kOriginalLogOn, "Unknown"},
      {f::kSubscriptionDate, "01-01-80"},
      {f::kReservedB, "A5"},
      {f::kReservedD, "00 1F"},
      {f::kScrollBack, "Off"},
      {f::kExpertMode, "On"},
      {f::kLockedOut, "Yes"},
      {f::kDeleted, "No"},
      {f::kLineLength, "80X24"},
      {f::kPageLength, "80X24"},
      {f::kDownloadsToday, "250"},
  };
  for (const Case& c : cases) EXPECT_EQ(UserFieldText(c.field, bytes.data()), c.text) << c.field.name;

  // The date is stored low byte first, so clearing this byte takes the 1 added above away again.
  bytes[f::kSubscriptionDate.offset] = 0;  // exactly 01-01-80 00:00: none
  EXPECT_EQ(UserFieldText(f::kSubscriptionDate, bytes.data()), "N/A");
  // A copy of a table entry is the same field.
  EXPECT_EQ(UserFieldText(kUserTextFields[6], bytes.data()), "Unknown");
}

TEST(UserRecordFields, DuplicateKindsCompareTheirFields) {
  EXPECT_EQ(&DuplicateKeyField(kPasswordKind), &user_field::kPassword);
  EXPECT_EQ(&DuplicateKeyField(kBirthDateKind), &user_field::kBirthDate);
  EXPECT_EQ(&DuplicateKeyField(kPhoneKind), &user_field::kPhoneNumber);
  // kNoKind has no field of its own and gets the password field.
  EXPECT_EQ(&DuplicateKeyField(kNoKind), &user_field::kPassword);
}

}  // namespace
}  // namespace tb
