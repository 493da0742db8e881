/*
 * Pins the byte layout of the user, pointer and last-message records and the behaviour of their
 * fixed-width strings. Random bytes are decoded and encoded again to show that nothing is lost,
 * then single fields are changed to show where they land and that the bytes around them stay. The
 * string tests cover what the layout tests rely on: a length byte in front, text cut at the
 * field's width, and old bytes kept behind a shorter text.
 */
#include "core/user_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace tb {
namespace {

// N is given by the caller, while the two function types are deduced. A byte that decoding drops
// or normalises, such as an odd length byte or a flag other than 0 and 1, would come back
// different.
template <std::size_t N, typename Decode, typename Encode>
void ExpectRandomBytesRoundTrip(Decode decode, Encode encode) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    std::array<std::uint8_t, N> bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // Starts as zeros, so a byte the encoder leaves out shows up as a mismatch unless the random
    // byte was 0 too.
    std::array<std::uint8_t, N> back{};
    encode(decode(bytes.data()), back.data());
    ASSERT_EQ(bytes, back) << "round " << round;
  }
}

TEST(UserRecordTest, AnyBytesRoundTripExactly) {
  ExpectRandomBytesRoundTrip<kUserRecordSize>(DecodeUserRecord, EncodeUserRecord);
  ExpectRandomBytesRoundTrip<kPointerRecordSize>(DecodePointerRecord, EncodePointerRecord);
  ExpectRandomBytesRoundTrip<kLastMessageRecordSize>(DecodeLastMessageRecord, EncodeLastMessageRecord);
}

// One change to a record and the bytes it must produce. For a text, expected holds the length byte
// and the characters only; the rest of the field has to keep its old contents.
struct FieldCase {
  const char* field;
  std::size_t offset;
  std::vector<std::uint8_t> expected;  // the field's bytes after the change
  std::function<void(UserRecord&)> change;
};

// Every field lands at its offset, little-endian, and touches no other byte.
TEST(UserRecordTest, EachFieldWritesOnlyItsOwnBytes) {
  const std::vector<FieldCase> cases = {
      {"userName", 0, {3, 'B', 'o', 'b'}, [](UserRecord& r) { r.userName.Assign("Bob"); }},
      {"cityState", 31, {2, 'N', 'Y'}, [](UserRecord& r) { r.cityState.Assign("NY"); }},
      {"password", 62, {2, 'P', 'W'}, [](UserRecord& r) { r.password.Assign("PW"); }},
      {"lastTimeOn", 77, {1, '0'}, [](UserRecord& r) { r.lastTimeOn.Assign("0"); }},
      {"phoneNumber", 92, {1, '5'}, [](UserRecord& r) { r.phoneNumber.Assign("5"); }},
      {"birthDate", 105, {1, '1'}, [](UserRecord& r) { r.birthDate.Assign("1"); }},
      {"securityLevel", 114, {0x34, 0x12}, [](UserRecord& r) { r.securityLevel = 0x1234; }},
      {"uploads", 116, {0x04, 0x03, 0x02, 0x01}, [](UserRecord& r) { r.uploads = 0x01020304; }},
      {"downloads", 120, {0xFF, 0xFF, 0xFF, 0xFF}, [](UserRecord& r) { r.downloads = -1; }},
      {"kUploaded", 124, {0x01, 0, 0, 0}, [](UserRecord& r) { r.kUploaded = 1; }},
      {"kDownloaded", 128, {0, 0, 0, 0x80}, [](UserRecord& r) { r.kDownloaded = INT32_MIN; }},
      {"timesOn", 132, {0xFE, 0xFF}, [](UserRecord& r) { r.timesOn = -2; }},
      {"timeLeft", 134, {60, 0}, [](UserRecord& r) { r.timeLeft = 60; }},
      {"msgConference", 136, {1, 0}, [](UserRecord& r) { r.msgConference = 1; }},
      {"lastFileArea", 138, {0, 1}, [](UserRecord& r) { r.lastFileArea = 256; }},
      {"defaultProtocol", 140, {10, 0}, [](UserRecord& r) { r.defaultProtocol = 10; }},
      {"optionFlags", 142, {7}, [](UserRecord& r) { r.optionFlags = 7; }},
      {"originalLogOn", 143, {1, 'x'}, [](UserRecord& r) { r.originalLogOn.Assign("x"); }},
      {"subscriptionDate", 152, {0, 0, 0x21, 0}, [](UserRecord& r) { r.subscriptionDate = 0x00210000; }},
      {"reservedA", 156 + 107, {9}, [](UserRecord& r) { r.reservedA[107] = 9; }},
      {"reservedB", 264, {1}, [](UserRecord& r) { r.reservedB = 1; }},
      {"scrollBack", 265, {1}, [](UserRecord& r) { r.scrollBack = 1; }},
      {"expertMode", 266, {1}, [](UserRecord& r) { r.expertMode = 1; }},
      {"lockedOut", 267, {1}, [](UserRecord& r) { r.lockedOut = 1; }},
      {"deleted", 268, {1}, [](UserRecord& r) { r.deleted = 1; }},
      {"lineLength", 269, {80}, [](UserRecord& r) { r.lineLength = 80; }},
      {"pageLength", 270, {24}, [](UserRecord& r) { r.pageLength = 24; }},
      {"timesOnToday", 271, {3}, [](UserRecord& r) { r.timesOnToday = 3; }},
      {"reservedC", 272, {4}, [](UserRecord& r) { r.reservedC = 4; }},
      {"downloadsToday", 273, {5}, [](UserRecord& r) { r.downloadsToday = 5; }},
      {"ansiColor", 274, {36}, [](UserRecord& r) { r.ansiColor = 36; }},
      {"reservedD", 275, {6, 7}, [](UserRecord& r) { r.reservedD = {6, 7}; }},
      {"bytesToday", 277, {0x00, 0x10, 0, 0}, [](UserRecord& r) { r.bytesToday = 4096; }},
      {"fileCheckDate", 281, {8, '1', '2', '-', '0', '9', '-', '8', '9'},
       [](UserRecord& r) { r.fileCheckDate.Assign("12-09-89"); }},
      {"reservedE", 290 + 24, {0xAA}, [](UserRecord& r) { r.reservedE[24] = 0xAA; }},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.field);
    UserRecordBytes original;
    // Neighbouring bytes get different values, 0x5A, 0x5B, 0x58 and so on, so a shifted or
    // overwritten byte is noticed.
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(0x5A ^ i);
    UserRecord record = DecodeUserRecord(original.data());
    c.change(record);
    UserRecordBytes changed;
    EncodeUserRecord(record, changed.data());
    for (std::size_t i = 0; i < changed.size(); ++i) {
      // For userName set to Bob, bytes 0 to 3 must be 3, B, o, b, while byte 4 is still 0x5E from
      // the pattern.
      if (i >= c.offset && i < c.offset + c.expected.size()) {
        EXPECT_EQ(changed[i], c.expected[i - c.offset]) << "byte " << i;
      } else {
        EXPECT_EQ(changed[i], original[i]) << "byte " << i;
      }
    }
  }
}

TEST(UserRecordTest, LastMessageEntriesSitAtTheirOffsets) {
  LastMessageRecord record;
  record.userName.Assign("Ann");
  record.lastMessage[0] = 0x11223344;
  record.lastMessage[39] = -1;
  record.lastMessageFlag = 1;
  record.reserved[63] = 0x77;
  LastMessageRecordBytes bytes{};
  EncodeLastMessageRecord(record, bytes.data());
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[31], 0x44);
  EXPECT_EQ(bytes[34], 0x11);
  // Entry 39 starts at 31 + 4 * 39 = 187 and ends at 190; -1 sets all four of its bytes to 0xFF.
  for (std::size_t i = 31 + 4 * 39; i < 191; ++i) EXPECT_EQ(bytes[i], 0xFF);
  EXPECT_EQ(bytes[191], 1);
  // The reserved bytes start at 192, so index 63 is byte 255.
  EXPECT_EQ(bytes[255], 0x77);
}

TEST(StringFieldTest, LongTextKeepsItsFirstCharactersAndOldBytesBehind) {
  StringField<30> name;
  // 32 characters for a field of 30: the last x and the exclamation mark are dropped.
  name.Assign(std::string(31, 'x') + "!");
  EXPECT_EQ(name.length, 30);
  EXPECT_EQ(name.Text(), std::string(30, 'x'));
  name.Assign("Al");
  EXPECT_EQ(name.Text(), "Al");
  EXPECT_EQ(name.bytes[2], 'x');  // bytes behind the length keep what they held
}

TEST(StringFieldTest, LengthByteBeyondTheFieldReadsTheFieldOnly) {
  PointerRecordBytes bytes;
  bytes.fill('A');
  // The length claims 200 characters, but Text must stop after the field's 30.
  bytes[0] = 200;
  EXPECT_EQ(DecodePointerRecord(bytes.data()).userName.Text(), std::string(30, 'A'));
}

}  // namespace
}  // namespace tb
