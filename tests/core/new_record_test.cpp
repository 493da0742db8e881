/*
 * Pins down how a new user record is filled, down to its encoded bytes. One test compares the
 * first record with an array laid out by hand, so a wrong default and a wrong encoding both show
 * up as a byte difference. The others look at single fields after a long password and after
 * defaults are applied to random contents. Dates come from the fixture's clock.
 */
#include "core/new_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/program.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

// Writes a length byte and then the text, with no terminator: "SYSOP" at 62 puts 5 in byte 62 and
// the letters in 63 to 67.
void PutString(UserRecordBytes& bytes, std::size_t offset, const char* text) {
  bytes[offset] = static_cast<std::uint8_t>(std::strlen(text));
  std::memcpy(&bytes[offset + 1], text, std::strlen(text));
}

// The first record of a new user file, byte by byte from the layout.
UserRecordBytes ExpectedFirstRecord(const char* today, const char* password) {
  // Zero-filled first, so bytes not set below, such as the tail of a short string, are expected to
  // be zero.
  UserRecordBytes b{};
  PutString(b, 0, "Not Configured");
  PutString(b, 31, "Not Configured");
  PutString(b, 62, password);
  // Eight characters of date and six of time make 14, filling bytes 78 to 91 right up to the next
  // string at 92.
  PutString(b, 77, (std::string(today) + " 00:00").c_str());
  PutString(b, 92, "000-000-0000");
  PutString(b, 105, "00-00-00");
  b[114] = 10;   // securityLevel
  b[134] = 60;   // timeLeft
  b[136] = 1;    // msgConference
  b[138] = 1;    // lastFileArea
  b[142] = 7;    // optionFlags
  PutString(b, 143, today);
  b[265] = 1;    // scrollBack
  b[269] = 80;   // lineLength
  b[270] = 24;   // pageLength
  b[274] = 36;   // ansiColor
  PutString(b, 281, "12-09-89");
  return b;
}

TEST(NewRecordTest, FirstRecordIsExactlyTheExpectedBytes) {
  test::ProgramFixture fixture;
  fixture.clock.date = {2026, 3, 5};
  Program& p = fixture.P();
  // Whatever the buffer held before, the first record starts from zero.
  p.recordBuffer.reservedA.fill(0x55);
  p.recordBuffer.defaultProtocol = 3;
  FillFirstRecord(p);
  UserRecordBytes bytes;
  EncodeUserRecord(p.recordBuffer, bytes.data());
  EXPECT_EQ(bytes, ExpectedFirstRecord("03-05-26", "SYSOP"));
}

TEST(NewRecordTest, LongInitialPasswordKeepsFourteenCharacters) {
  test::ProgramFixture fixture;
  Program& p = fixture.P();
  // Seventeen letters, three more than the field holds, so O, P and Q must be dropped.
  p.settings.initialPassword = "ABCDEFGHIJKLMNOPQ";
  FillFirstRecord(p);
  EXPECT_EQ(p.recordBuffer.password.Text(), "ABCDEFGHIJKLMN");
  EXPECT_EQ(p.recordBuffer.lastTimeOn.Text(), "06-30-90 00:00");
}

TEST(NewRecordTest, DefaultsLeaveTheCallersFieldsAndReservedBytesAlone) {
  test::ProgramFixture fixture;
  fixture.clock.date = {2000, 1, 1};
  Program& p = fixture.P();
  UserRecordBytes original;
  std::mt19937 random(7);
  // Setting the low bit keeps each byte nonzero, so a field found to be zero afterwards was really
  // cleared. The fixed seed makes a failure repeatable.
  for (auto& byte : original) byte = static_cast<std::uint8_t>(random() | 1);
  p.recordBuffer = DecodeUserRecord(original.data());
  const UserRecord before = p.recordBuffer;
  ApplyNewRecordDefaults(p);
  const UserRecord& after = p.recordBuffer;

  EXPECT_EQ(after.userName, before.userName);
  EXPECT_EQ(after.cityState, before.cityState);
  EXPECT_EQ(after.password, before.password);
  EXPECT_EQ(after.phoneNumber, before.phoneNumber);
  EXPECT_EQ(after.birthDate, before.birthDate);
  EXPECT_EQ(after.securityLevel, before.securityLevel);
  EXPECT_EQ(after.defaultProtocol, before.defaultProtocol);
  EXPECT_EQ(after.reservedD, before.reservedD);
  // Just the first byte of this reserved block is reset; the rest must come through unchanged.
  EXPECT_EQ(after.reservedA[0], 0);
  EXPECT_TRUE(std::equal(after.reservedA.begin() + 1, after.reservedA.end(), before.reservedA.begin() + 1));
  EXPECT_EQ(after.reservedE[0], 0);
  EXPECT_TRUE(std::equal(after.reservedE.begin() + 1, after.reservedE.end(), before.reservedE.begin() + 1));

  EXPECT_EQ(after.lastTimeOn.Text(), "01-01-00 00:00");
  EXPECT_EQ(after.originalLogOn.Text(), "01-01-00");
  // Fixed date: it stays the same although the clock says 2000.
  EXPECT_EQ(after.fileCheckDate.Text(), "12-09-89");
  EXPECT_EQ(after.subscriptionDate, 0);
  EXPECT_EQ(after.optionFlags, 7);
  EXPECT_EQ(after.scrollBack, 1);
  EXPECT_EQ(after.expertMode, 0);
  EXPECT_EQ(after.lockedOut, 0);
  EXPECT_EQ(after.deleted, 0);
  EXPECT_EQ(after.timesOnToday + after.reservedC + after.downloadsToday + after.bytesToday, 0);
  EXPECT_EQ(after.uploads + after.downloads + after.kUploaded + after.kDownloaded + after.timesOn, 0);
}

}  // namespace
}  // namespace tb
