/*
 * Feeds terminal byte sequences to KeyDecoder and compares the integers it hands out. A character
 * is one code; a function, cursor or Alt key is two, a 0 and then its scan code. The table and
 * loop tests go through Decode, which feeds the bytes at once, signals the time-out and drains the
 * codes. The last three tests drive a decoder directly, because they depend on what it keeps
 * between Feed calls: an unfinished sequence, a carriage return just seen, and codes not yet
 * taken.
 */
#include "host/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tb::host {
namespace {

// Every code the decoder gives for bytes fed in one piece, then the Esc time-out.
std::vector<int> Decode(std::string_view bytes, KeyForms forms = {}) {
  KeyDecoder decoder(forms);
  decoder.Feed(bytes);
  // Esc is a key and also the start of longer sequences, so it stays pending until the time-out
  // settles it. A lone "\x1b" then gives 27, while the unfinished "\x1b[1;" gives nothing. Without
  // this call neither would be resolved.
  decoder.Timeout();
  std::vector<int> codes;
  while (decoder.HasCode()) codes.push_back(decoder.Next());
  // Once timed out, the decoder may hold nothing back, even after input that was cut short.
  EXPECT_FALSE(decoder.Incomplete());
  return codes;
}

// One row of a table: a label for the failure message, the bytes as the terminal sends them, and
// the full list of codes expected. An empty list means the bytes are swallowed.
struct Case {
  const char* what;
  // A std::string, not a C string, so that it can hold the NUL byte of Ctrl-Space.
  std::string bytes;
  std::vector<int> codes;
};

TEST(KeyDecoder, RealSequencesGiveTheDosCodes) {
  // Some literals are split, as in "\x1b" "a", because a hex escape takes every hex digit after it
  // and would swallow the letter. Rows with a trailing x or z show that a swallowed sequence ends
  // exactly where it should and the next key survives.
  const std::vector<Case> cases = {
      {"letter", "a", {'a'}},
      {"Enter CR", "\r", {13}},
      {"Enter LF", "\n", {13}},
      {"CR LF is one Enter", "\r\n", {13}},
      {"two Enters", "\r\r", {13, 13}},
      {"LF LF", "\n\n", {13, 13}},
      {"Backspace DEL", "\x7f", {8}},
      {"Backspace BS", "\b", {8}},
      {"Ctrl-Z is a key", "\x1a", {26}},
      {"Ctrl-Space dropped", std::string(1, '\0'), {}},
      {"Esc alone", "\x1b", {27}},
      {"UTF-8 letter to code page 437", "\xc3\xbc", {0x81}},
      {"UTF-8 without a code page 437 character", "\xe4\xb8\x80x", {'x'}},
      {"stray continuation byte", "\x80y", {'y'}},
      // xterm
      {"F1 SS3", "\x1bOP", {0, 59}},
      {"F4 SS3", "\x1bOS", {0, 62}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F6", "\x1b[17~", {0, 64}},
      {"F10", "\x1b[21~", {0, 68}},
      {"F11", "\x1b[23~", {0, 133}},
      {"F12", "\x1b[24~", {0, 134}},
      {"Shift+F1", "\x1b[1;2P", {0, 104}},
      {"Alt+F1", "\x1b[1;3P", {0, 104}},
      {"Ctrl+F1", "\x1b[1;5P", {0, 94}},
      {"Alt+F2", "\x1b[1;3Q", {0, 105}},
      {"Alt+F5", "\x1b[15;3~", {0, 108}},
      {"Shift+F10", "\x1b[21;2~", {0, 113}},
      {"Ctrl+F10", "\x1b[21;5~", {0, 103}},
      {"old xterm Ctrl+F1", "\x1bO5P", {0, 94}},
      {"Up CSI", "\x1b[A", {0, 72}},
      {"Down SS3", "\x1bOB", {0, 80}},
      {"Right", "\x1b[C", {0, 77}},
      {"Left", "\x1b[D", {0, 75}},
      {"Home", "\x1b[H", {0, 71}},
      {"End", "\x1b[F", {0, 79}},
      {"Home SS3", "\x1bOH", {0, 71}},
      {"Shift+Up is Up", "\x1b[1;2A", {0, 72}},
      {"Ctrl+Left", "\x1b[1;5D", {0, 115}},
      {"Alt+Up", "\x1b[1;3A", {0, 152}},
      {"Shift+Tab", "\x1b[Z", {0, 15}},
      // VT220
      {"Home 1~", "\x1b[1~", {0, 71}},
      {"Ins", "\x1b[2~", {0, 82}},
      {"Del", "\x1b[3~", {0, 83}},
      {"End 4~", "\x1b[4~", {0, 79}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"Ctrl+PgDn", "\x1b[6;5~", {0, 118}},
      {"F1 11~", "\x1b[11~", {0, 59}},
      // rxvt
      {"rxvt Home", "\x1b[7~", {0, 71}},
      {"rxvt End", "\x1b[8~", {0, 79}},
      {"rxvt Shift+F3", "\x1b[25~", {0, 106}},
      {"rxvt Shift+F10", "\x1b[34~", {0, 113}},
      {"rxvt Ctrl+F2", "\x1b[12^", {0, 95}},
      {"rxvt Shift+F5", "\x1b[15$", {0, 108}},
      {"rxvt Alt+F1", "\x1b\x1b[11~", {0, 104}},
      {"rxvt Shift+Up", "\x1b[a", {0, 72}},
      {"rxvt Ctrl+Left", "\x1bOd", {0, 115}},
      // Linux console
      {"console F1", "\x1b[[A", {0, 59}},
      {"console F5", "\x1b[[E", {0, 63}},
      // Alt with a character
      {"Alt+Q", "\x1bq", {0, 16}},
      {"Alt+P", "\x1bp", {0, 25}},
      {"Alt+A", "\x1b" "a", {0, 30}},
      {"Alt+L", "\x1bl", {0, 38}},
      {"Alt+Z", "\x1bz", {0, 44}},
      {"Alt+M", "\x1bm", {0, 50}},
      {"Alt+J upper case", "\x1bJ", {0, 36}},
      {"Alt+1", "\x1b" "1", {0, 120}},
      {"Alt+0", "\x1b" "0", {0, 129}},
      {"Esc then a key with no Alt code", "\x1b,", {27, ','}},
      {"Esc Esc", "\x1b\x1b", {27, 27}},
      {"keypad Enter", "\x1bOM", {13}},
      {"keypad 5", "\x1bOu", {'5'}},
      // swallowed whole
      {"SGR mouse", "\x1b[<0;12;5M" "x", {'x'}},
      {"SGR mouse release", "\x1b[<0;12;5m", {}},
      {"X10 mouse", "\x1b[M !!" "x", {'x'}},
      {"urxvt mouse", "\x1b[32;12;5M", {}},
      {"focus report", "\x1b[I", {}},
      {"unknown CSI", "\x1b[99~z", {'z'}},
      {"unknown SS3", "\x1bOX" "z", {'z'}},
      {"keys back to back", "\x1b[A\x1bOPq\r", {0, 72, 0, 59, 'q', 13}},
      // cut short and timed out
      {"ESC [ alone", "\x1b[", {27, '['}},
      {"ESC O alone is Alt+O", "\x1bO", {0, 24}},
      {"broken CSI dropped", "\x1b[1;", {}},
      {"CSI broken by a new key", "\x1b[1\x1b[B", {0, 80}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.codes) << c.what;
}

// Where the terminal tells Shift+F1/F2 from F11/F12 only by TERM (rxvt, Eterm, the Linux
// console), ESC [ 23 ~ and ESC [ 24 ~ are Alt+F1/F2 to the editor; everything else is as in
// any terminal. A code page 437 terminal types its own bytes.
TEST(KeyDecoder, FormsOfTheTerminalsThatShareShiftF1F2WithF11F12) {
  // The other field keeps its default, so bytes above 127 are still read as UTF-8 here.
  const KeyForms rxvt{.shiftF1F2AsF11F12 = true};
  const std::vector<Case> cases = {
      {"Shift+F1", "\x1b[23~", {0, 104}},
      {"Shift+F2", "\x1b[24~", {0, 105}},
      {"Shift+F3 still", "\x1b[25~", {0, 106}},
      {"Ctrl+Shift+F2", "\x1b[24^", {0, 105}},
      {"Alt+Shift+F2", "\x1b\x1b[24~", {0, 105}},
      {"F1 unchanged", "\x1b[11~", {0, 59}},
      {"F10 unchanged", "\x1b[21~", {0, 68}},
      {"console F1 unchanged", "\x1b[[A", {0, 59}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, rxvt), c.codes) << c.what;

  // With cp437Bytes each high byte is a key of its own. The next two lines show the difference: C3
  // A9 gives two codes with it, and the single code 0x82 without it.
  EXPECT_EQ(Decode("\x82\xC9" "a", KeyForms{.cp437Bytes = true}), (std::vector<int>{0x82, 0xC9, 'a'}));
  EXPECT_EQ(Decode("\xc3\xa9", KeyForms{.cp437Bytes = true}), (std::vector<int>{0xC3, 0xA9}));
  EXPECT_EQ(Decode("\xc3\xa9"), (std::vector<int>{0x82}));  // UTF-8 é elsewhere
}

// Every F-key in xterm's forms, alone and with each modifier: F1-F10 give 59-68, with Shift or
// Alt 104-113, with Ctrl 94-103; F11 and F12 give 133 and 134.
TEST(KeyDecoder, FunctionKeysWithEveryModifier) {
  // What follows ESC [ in the modified forms, with %d for the modifier. F1 to F4 end in a letter
  // after a fixed 1; F5 to F10 have their own number and end in "~". The numbers skip 16, so they
  // can't be computed from n.
  const char* const csi[10] = {"1;%dP", "1;%dQ", "1;%dR", "1;%dS", "15;%d~",
                               "17;%d~", "18;%d~", "19;%d~", "20;%d~", "21;%d~"};
  const char* const plain[10] = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~",
                                 "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
  struct Modifier {
    // xterm's modifier number is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, hence 2, 3 and 5
    // below.
    int parameter;
    // Scan code of F1 with this modifier; F2 to F10 follow on from it.
    int firstCode;
  };
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(Decode(plain[n]), (std::vector<int>{0, 59 + n})) << "F" << n + 1;
    for (const Modifier m : {Modifier{2, 104}, Modifier{3, 104}, Modifier{5, 94}}) {
      char bytes[32];
      // Each entry of csi must have exactly one %d, as it is used as the format. For F6 with Ctrl,
      // n is 5 and "17;%d~" becomes "17;5~", which must give 0 and 94 + 5 = 99.
      std::snprintf(bytes, sizeof bytes, csi[n], m.parameter);
      EXPECT_EQ(Decode(std::string("\x1b[") + bytes), (std::vector<int>{0, m.firstCode + n}))
          << "F" << n + 1 << " modifier " << m.parameter;
    }
    // rxvt: Ctrl with "^", and Alt as one more ESC before the key.
    const std::string tilde[10] = {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21"};
    EXPECT_EQ(Decode("\x1b[" + tilde[n] + "^"), (std::vector<int>{0, 94 + n})) << "rxvt Ctrl+F" << n + 1;
    EXPECT_EQ(Decode("\x1b\x1b[" + tilde[n] + "~"), (std::vector<int>{0, 104 + n})) << "rxvt Alt+F" << n + 1;
  }
  // The Linux console's and rxvt's shifted keys ESC [25~..[34~ are Shift+F3..Shift+F10.
  const int shifted[8] = {25, 26, 28, 29, 31, 32, 33, 34};
  // 27 and 30 are not in the run, so the code follows the index, not the number: 28 is at index 2
  // and gives 106 + 2 = 108, Shift+F5.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Decode("\x1b[" + std::to_string(shifted[i]) + "~"), (std::vector<int>{0, 106 + i}))
        << "ESC [" << shifted[i] << "~";
  }
  for (char letter = 'A'; letter <= 'E'; ++letter) {
    EXPECT_EQ(Decode(std::string("\x1b[[") + letter), (std::vector<int>{0, 59 + (letter - 'A')}))
        << "console F" << letter - 'A' + 1;
  }
  // One more ESC before a complete sequence means Alt, whichever form follows; it must not come
  // out as a separate Esc key. Up changes from 72 to 152, the same code as for "\x1b[1;3A".
  EXPECT_EQ(Decode("\x1b\x1b[[B"), (std::vector<int>{0, 105})) << "Alt before the console's F2";
  EXPECT_EQ(Decode("\x1b\x1bOP"), (std::vector<int>{0, 104})) << "Alt before SS3 F1";
  EXPECT_EQ(Decode("\x1b\x1b[A"), (std::vector<int>{0, 152})) << "Alt before Up";
  // F11 and F12 don't continue the runs of F1 to F10: 94 + 10 would be 104, which is already
  // Shift+F1.
  EXPECT_EQ(Decode("\x1b[23;5~"), (std::vector<int>{0, 137})) << "Ctrl+F11";
  EXPECT_EQ(Decode("\x1b[24;3~"), (std::vector<int>{0, 140})) << "Alt+F12";
}

// Alt with every letter gives the letter's scan code, whichever case the terminal sends.
TEST(KeyDecoder, AltWithEveryLetter) {
  // Grouped by keyboard row, because scan codes rise by one along a row but jump between rows. The
  // letter s is at index 1 of the second row, so Alt+S is 30 + 1 = 31.
  const std::string rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const int firstCode[3] = {16, 30, 44};
  for (int row = 0; row < 3; ++row) {
    for (std::size_t i = 0; i < rows[row].size(); ++i) {
      const char letter = rows[row][i];
      const std::vector<int> codes = {0, firstCode[row] + static_cast<int>(i)};
      EXPECT_EQ(Decode(std::string("\x1b") + letter), codes) << "Alt+" << letter;
      // Upper case O is the delicate one: ESC O also begins the SS3 keys, so it becomes Alt+O (24)
      // by the time-out in Decode.
      EXPECT_EQ(Decode(std::string("\x1b") + static_cast<char>(letter - 'a' + 'A')), codes) << "Alt+" << letter;
    }
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceAcrossReads) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  // No time-out is signalled in this test, so the Esc must wait and not be given out as 27.
  EXPECT_FALSE(decoder.HasCode());
  EXPECT_TRUE(decoder.Incomplete());
  decoder.Feed("[1");
  EXPECT_TRUE(decoder.Incomplete());
  decoder.Feed("5;5~");
  EXPECT_FALSE(decoder.Incomplete());
  EXPECT_EQ(decoder.Next(), 0);
  // The three pieces make ESC [ 15 ; 5 ~, and F5 with Ctrl is 94 + 4 = 98. Next then gives -1, its
  // answer when no code is left.
  EXPECT_EQ(decoder.Next(), 98);  // Ctrl+F5
  EXPECT_EQ(decoder.Next(), -1);

  decoder.Feed("\xc3");
  // The first byte of a two-byte UTF-8 character waits for its second in the same way.
  EXPECT_TRUE(decoder.Incomplete());
  decoder.Feed("\xa9");
  EXPECT_EQ(decoder.Next(), 0x82);  // é
}

TEST(KeyDecoder, LineFeedAfterCarriageReturnInALaterReadIsTheSameEnter) {
  KeyDecoder decoder;
  decoder.Feed("\r");
  decoder.Feed("\n");
  // Only the first line feed belongs to the carriage return; this one is an Enter of its own.
  // Three bytes therefore give two codes of 13.
  decoder.Feed("\n");
  EXPECT_EQ(decoder.Next(), 13);
  EXPECT_EQ(decoder.Next(), 13);
  EXPECT_EQ(decoder.Next(), -1);
}

TEST(KeyDecoder, ClearForgetsPendingBytesAndCodes) {
  KeyDecoder decoder;
  // Leaves both kinds of state behind: a and b as finished codes, ESC [ as an unfinished sequence.
  decoder.Feed("ab\x1b[");
  decoder.Clear();
  EXPECT_FALSE(decoder.HasCode());
  EXPECT_FALSE(decoder.Incomplete());
  // Had the ESC [ survived Clear, this A would complete the Up key and the next code would be 0.
  decoder.Feed("A");
  EXPECT_EQ(decoder.Next(), 'A');
}

}  // namespace
}  // namespace tb::host
