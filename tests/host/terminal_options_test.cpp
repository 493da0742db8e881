/*
 * Checks how terminal settings are derived: single values from their text, the character set from
 * a codeset name, the Shift+F1/F2 behaviour from a terminal name, and all of these together from
 * the environment. The last test changes the process environment itself, so it clears its six
 * variables before each case and once more at the end.
 */
#include "host/terminal_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace tb::host {
namespace {

TEST(TerminalOptions, EscDelayIsPlainMilliseconds) {
  struct Case {
    const char* text;
    bool valid;
    int ms;
  };
  // Both ends of the range 0 to 5000 are accepted. The whole text has to be digits, so a sign, a
  // unit or a leading blank is refused, as is 99999999999, which a 32-bit int cannot hold.
  const std::vector<Case> cases = {
      {"0", true, 0}, {"50", true, 50}, {"250", true, 250}, {"5000", true, 5000}, {"5001", false, 0},
      {"", false, 0}, {"-1", false, 0}, {"50ms", false, 0}, {" 50", false, 0},  {"99999999999", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a refused text that still wrote 0 would show.
    int ms = -7;
    EXPECT_EQ(ParseEscDelay(c.text, ms), c.valid) << c.text;
    EXPECT_EQ(ms, c.valid ? c.ms : -7) << c.text;  // untouched when refused
  }
}

TEST(TerminalOptions, CharsetNamesCodesetsAndTerminals) {
  Charset charset = Charset::Ascii;
  EXPECT_TRUE(ParseCharset("UTF-8", charset));
  EXPECT_EQ(charset, Charset::Utf8);
  EXPECT_TRUE(ParseCharset("cp437", charset));
  EXPECT_EQ(charset, Charset::Cp437);
  EXPECT_TRUE(ParseCharset("Ascii", charset));
  EXPECT_EQ(charset, Charset::Ascii);
  EXPECT_FALSE(ParseCharset("latin1", charset));

  EXPECT_EQ(CharsetOfCodeset("UTF-8"), Charset::Utf8);
  EXPECT_EQ(CharsetOfCodeset("utf8"), Charset::Utf8);
  EXPECT_EQ(CharsetOfCodeset("ANSI_X3.4-1968"), Charset::Ascii);  // the C locale
  EXPECT_EQ(CharsetOfCodeset("ISO-8859-1"), Charset::Ascii);
  EXPECT_EQ(CharsetOfCodeset(""), Charset::Ascii);

  for (const char* term : {"rxvt", "rxvt-unicode", "rxvt-unicode-256color", "Eterm", "Eterm-color", "linux", "linux-16color"}) {
    EXPECT_TRUE(SendsShiftF1F2AsF11F12(term)) << term;
  }
  // linuxish starts like linux but lacks the hyphen that lets linux-16color match.
  for (const char* term : {"xterm", "xterm-256color", "screen", "tmux-256color", "vt100", "linuxish", ""}) {
    EXPECT_FALSE(SendsShiftF1F2AsF11F12(term)) << term;
  }
}

TEST(TerminalOptions, FromTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;
    bool valid;
    Charset charset;
    int escDelayMs;
    bool shifted;
  };
  // TBUSERS_CHARSET outranks the locale: in the third row LC_ALL=C alone would give Ascii, yet
  // utf8 wins. The delay is 50 unless set. Rows marked invalid check only the error text, not the
  // three settings.
  const std::vector<Case> cases = {
      {{{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}}, true, Charset::Utf8, 50, false},
      {{{"LC_ALL", "C"}, {"TERM", "linux"}}, true, Charset::Ascii, 50, true},
      {{{"LC_ALL", "C"}, {"TBUSERS_CHARSET", "utf8"}, {"TBUSERS_ESC_DELAY", "120"}}, true, Charset::Utf8, 120, false},
      {{{"LC_ALL", "C.UTF-8"}, {"TBUSERS_CHARSET", "cp437"}}, true, Charset::Cp437, 50, false},
      {{{"LANG", "xx_YY.UTF-8"}}, true, Charset::Utf8, 50, false},  // named, not installed
      {{{"LANG", "xx_YY.ISO-8859-15"}}, true, Charset::Ascii, 50, false},
      {{{"TBUSERS_ESC_DELAY", "slow"}}, false, Charset::Utf8, 50, false},
      {{{"TBUSERS_CHARSET", "ebcdic"}}, false, Charset::Utf8, 50, false},
  };
  const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG", "TERM", "TBUSERS_CHARSET", "TBUSERS_ESC_DELAY"};
  for (const Case& c : cases) {
    // A leftover LC_ALL would hide LANG in a later case.
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : c.variables) setenv(name, value, 1);
    TerminalOptions options;
    std::string error;
    ASSERT_EQ(TerminalOptionsFromEnvironment(options, error), c.valid) << testing::PrintToString(c.variables);
    if (!c.valid) {
      EXPECT_LE(error.size(), 70u);
      // A refused case sets one variable only, so index 0 is the one the message has to name.
      EXPECT_NE(error.find(c.variables[0].first), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(options.charset, c.charset) << testing::PrintToString(c.variables);
    EXPECT_EQ(options.escDelayMs, c.escDelayMs);
    EXPECT_EQ(options.shiftF1F2AsF11F12, c.shifted);
  }
  for (const char* name : names) unsetenv(name);
}

}  // namespace
}  // namespace tb::host
