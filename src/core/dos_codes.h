#pragma once
// The numbers of the DOS console the program is written in: key codes as the keyboard
// delivers them, the second codes of the extended keys (after a 0), and the text colours.
namespace tb {

// Keys and control characters.
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyCtrlZ = 26;
inline constexpr int kKeyEsc = 27;
inline constexpr char kBell = 7;

// Second codes of the extended keys.
inline constexpr int kAltJ = 36;
inline constexpr int kF1 = 59;
inline constexpr int kF2 = 60;
inline constexpr int kF3 = 61;
inline constexpr int kF4 = 62;
inline constexpr int kF5 = 63;
inline constexpr int kF6 = 64;
inline constexpr int kF7 = 65;
inline constexpr int kF8 = 66;
inline constexpr int kF9 = 67;
inline constexpr int kF10 = 68;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPgUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPgDn = 81;
inline constexpr int kDelete = 83;
inline constexpr int kCtrlF6 = 99;
inline constexpr int kAltF1 = 104;
inline constexpr int kAltF2 = 105;
inline constexpr int kAltF3 = 106;
inline constexpr int kAltF4 = 107;

// Colours; a background takes the low three bits only (yellow shows brown there), and a
// foreground of 16 or more blinks.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kRed = 4;
inline constexpr int kLightGrey = 7;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
inline constexpr int kBlinkingWhite = 31;

}  // namespace tb
