/*
 * Tests a three-way merge of user records: as shown to the sysop, as edited, and as it is on disk
 * now. Each case applies its changes to separate copies of one starting record and compares the
 * merged bytes with the whole expected record, so a stray change elsewhere fails too. A second
 * test checks that the field table describes the record without gaps or overlaps.
 */
#include "core/record_merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/program_fixture.h"

namespace tb {
namespace {

using Change = std::function<void(UserRecord&)>;

UserRecordBytes Encode(const UserRecord& user) {
  UserRecordBytes bytes;
  EncodeUserRecord(user, bytes.data());
  return bytes;
}

// All three changes start from the record as shown, never from each other's result. With level 20
// shown, 50 from the sysop and 9 from the other program, the expected level is 50.
struct MergeCase {
  const char* what;
  Change sysop;     // the editor's command on the record as shown
  Change other;     // another program's write meanwhile
  Change expected;  // from the record as shown to the merged one, all of it
};

TEST(RecordMerge, OnlyWhatTheSysopChangedGoesOntoTheRecordAsItIsNow) {
  const auto none = [](UserRecord&) {};
  const std::vector<MergeCase> cases = {
      {"no change anywhere", none, none, none},
      {"only the other program's change", none, [](UserRecord& u) { u.securityLevel = 9; },
       [](UserRecord& u) { u.securityLevel = 9; }},
      {"only the sysop's change", [](UserRecord& u) { u.expertMode = 1; }, none,
       [](UserRecord& u) { u.expertMode = 1; }},
      {"different fields: both", [](UserRecord& u) { u.expertMode = 1; },
       [](UserRecord& u) { u.securityLevel = 9; },
       [](UserRecord& u) { u.expertMode = 1; u.securityLevel = 9; }},
      {"the same field: the sysop's command wins", [](UserRecord& u) { u.securityLevel = 50; },
       [](UserRecord& u) { u.securityLevel = 9; }, [](UserRecord& u) { u.securityLevel = 50; }},
      {"a number is one value: low byte changed here, high byte there, never a mix",
       [](UserRecord& u) { u.securityLevel = 0x0015; }, [](UserRecord& u) { u.securityLevel = 0x0114; },
       [](UserRecord& u) { u.securityLevel = 0x0015; }},
      {"a shorter name keeps its own bytes, not the other program's tail",
       [](UserRecord& u) { u.userName.Assign("Al"); }, [](UserRecord& u) { u.userName.Assign("Robert Longname"); },
       [](UserRecord& u) { u.userName.Assign("Al"); }},
      {"a name the other program changed stays when the sysop changed the password",
       [](UserRecord& u) { u.password.Assign("NEWPASS"); }, [](UserRecord& u) { u.userName.Assign("Bob Renamed"); },
       [](UserRecord& u) { u.password.Assign("NEWPASS"); u.userName.Assign("Bob Renamed"); }},
      {"option flags merge bit by bit", [](UserRecord& u) { u.optionFlags ^= kHotKeyBit; },
       [](UserRecord& u) { u.optionFlags ^= kMorePromptBit; },
       [](UserRecord& u) { u.optionFlags ^= kHotKeyBit | kMorePromptBit; }},
      {"the BBS's reserved bytes survive a field edit", [](UserRecord& u) { u.lineLength = 132; },
       [](UserRecord& u) { u.reservedA[7] = 0x77; u.reservedE[24] = 0x42; },
       [](UserRecord& u) { u.lineLength = 132; u.reservedA[7] = 0x77; u.reservedE[24] = 0x42; }},
      {"counters the BBS moved stay", none,
       [](UserRecord& u) { u.timesOn = 12; u.bytesToday = 4096; },
       [](UserRecord& u) { u.timesOn = 12; u.bytesToday = 4096; }},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    UserRecord shown = test::MakeUser("Bob Baker");
    // 20 is 0x0014, so in the number case 0x0015 differs in the low byte and 0x0114 in the high
    // one. A merge byte by byte would give 0x0115, a value nobody entered.
    shown.securityLevel = 20;
    // One flag bit is already set at the start; the flag case toggles with XOR, so it works from
    // either state.
    shown.optionFlags = 0x02;
    UserRecord edited = shown;
    c.sysop(edited);
    UserRecord onDisk = shown;
    c.other(onDisk);
    UserRecord expected = shown;
    c.expected(expected);
    // The order matters: shown, edited, on disk. Swapping the last two would let the other program
    // win a conflict.
    const UserRecordBytes merged = MergeUserRecord(Encode(shown), Encode(edited), Encode(onDisk));
    EXPECT_EQ(merged, Encode(expected));
  }
}

TEST(RecordMerge, TheFieldTableCoversTheRecordInOrder) {
  std::size_t at = 0;
  for (const MergeField& field : UserRecordMergeFields()) {
    // Each field must begin where the one before it ended; a gap or an overlap makes the offsets
    // disagree here.
    EXPECT_EQ(field.offset, at);
    at += field.size;
  }
  // Catches fields absent from the end of the table, which the offset check in the loop cannot
  // notice.
  EXPECT_EQ(at, kUserRecordSize);
}

}  // namespace
}  // namespace tb
