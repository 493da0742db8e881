/*
 * Checks the CP437 conversions in both directions and the backend that writes plain job text to a
 * file descriptor. The conversion tests call free functions, while the backend test gives
 * StdoutBackend one end of a pipe and reads the bytes back from the other.
 */
#include "host/stdout_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/cp437.h"

namespace tb::host {
namespace {

TEST(Cp437, ControlGlyphsBoxDrawingAndBlankForZero) {
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(Cp437ToUnicode(1), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(7), U'\u2022');
  EXPECT_EQ(Cp437ToUnicode(31), U'\u25BC');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUnicode(127), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode(128), U'\u00C7');
  EXPECT_EQ(Cp437ToUnicode(179), U'\u2502');
  EXPECT_EQ(Cp437ToUnicode(184), U'\u2555');
  EXPECT_EQ(Cp437ToUnicode(190), U'\u255B');
  EXPECT_EQ(Cp437ToUnicode(205), U'\u2550');
  EXPECT_EQ(Cp437ToUnicode(212), U'\u2558');
  EXPECT_EQ(Cp437ToUnicode(213), U'\u2552');
  EXPECT_EQ(Cp437ToUnicode(225), U'\u00DF');
  EXPECT_EQ(Cp437ToUnicode(255), U'\u00A0');
}

TEST(Cp437, EveryByteRoundTripsExceptTheControlGlyphs) {
  for (int c = 0; c < 256; ++c) {
    const int back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(c)));
    // Byte 0 turns into a blank, so it comes back as 32; the bytes outside this range must survive
    // unchanged.
    if (c < 32 || c == 127) {
      EXPECT_TRUE(back == -1 || back == ' ') << c;
    } else {
      EXPECT_EQ(back, c);
    }
  }
  EXPECT_EQ(UnicodeToCp437(U'\u4E00'), -1);
}

TEST(Cp437, Utf8OfOneTwoAndThreeByteCharacters) {
  // The length 4 is given because the last byte is zero, where a plain C string would end; that
  // byte turns into the final blank.
  EXPECT_EQ(Cp437ToUtf8(std::string_view("a\x81\xC9\x00", 4)), std::string("a\xC3\xBC\xE2\x95\x94", 6) + " ");
  std::string four;
  AppendUtf8(four, U'\U0001F600');
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");
}

TEST(StdoutBackend, JobLinesBecomeUnixLinesInUtf8) {
  EXPECT_EQ(PlainJobText("Line 1\r\nLine \x9A\r\n"), "Line 1\nLine \xC3\x9C\n");
  EXPECT_EQ(PlainJobText("\a\b\x01"), "\a\b\xE2\x98\xBA");
}

TEST(StdoutBackend, WritesToItsDescriptorAndNeverWaitsForKeys) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    StdoutBackend backend(fds[1]);
    backend.WritePlain("Done.\r\n");
    backend.Bell();
    EXPECT_FALSE(backend.KeyWaiting());
    EXPECT_EQ(backend.ReadKey(), 27);
  }
  // With the write end closed, read returns 0 instead of blocking when nothing was written.
  close(fds[1]);
  char buffer[32];
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "Done.\n\a");
}

}  // namespace
}  // namespace tb::host
