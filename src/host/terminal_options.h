#pragma once
// What the terminal backend takes from the sysop's environment: the character set to send
// (TBUSERS_CHARSET, else the locale's), how long a lone Esc waits (TBUSERS_ESC_DELAY), and the
// key forms of the terminal TERM names. The parsers are pure; only the last function reads
// the environment and the locale.
#include <string>
#include <string_view>

#include "host/cp437.h"

namespace tb::host {

// How long a lone Esc waits for the rest of a sequence unless TBUSERS_ESC_DELAY says otherwise.
inline constexpr int kDefaultEscDelayMs = 50;
inline constexpr int kMaxEscDelayMs = 5000;

struct TerminalOptions {
  int escDelayMs = kDefaultEscDelayMs;
  Charset charset = Charset::Utf8;
  // rxvt, Eterm and the Linux console send Shift+F1 and Shift+F2 as ESC [ 23 ~ and ESC [ 24 ~,
  // the bytes of F11 and F12 elsewhere.
  bool shiftF1F2AsF11F12 = false;
};

// Milliseconds 0 to kMaxEscDelayMs as plain digits; false for anything else.
bool ParseEscDelay(std::string_view text, int& ms);
// "utf8" (or "utf-8"), "ascii", "cp437", in any case; false for anything else.
bool ParseCharset(std::string_view text, Charset& charset);
// The character set for a locale's codeset (nl_langinfo(CODESET)): UTF-8 for UTF-8, plain
// ASCII for anything else (ANSI_X3.4-1968 of the C locale, ISO-8859-1, ...).
Charset CharsetOfCodeset(std::string_view codeset);
// True for the terminals that send Shift+F1/F2 as F11/F12: rxvt and its kin (rxvt*), Eterm*,
// the Linux console (linux, linux-*).
bool SendsShiftF1F2AsF11F12(std::string_view term);

// The options from TBUSERS_ESC_DELAY, TBUSERS_CHARSET, the locale and TERM. False with a line
// for the sysop in error when a setting holds something it cannot mean.
bool TerminalOptionsFromEnvironment(TerminalOptions& options, std::string& error);

}  // namespace tb::host
