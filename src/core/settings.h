#pragma once
// Settings that come from the environment of the run.
#include <string>

namespace tb {

struct Settings {
  // Password of the first record of a new user file (at most 14 characters):
  // TBUSERS_INITIAL_PASSWORD, or a random 8-character one when it is unset.
  std::string initialPassword;
  // LPT1: TBUSERS_PRINTER (a device, a file, or "|command"); empty means /dev/lp0.
  std::string printer;
  // How long a job waits for the coordination lock while another tbusers packs or rebuilds:
  // TBUSERS_LOCK_WAIT in seconds (0 to 3600), one minute when unset.
  int jobLockWaitMs = 60000;
};

// Reads the settings from the environment (a random initial password when none is set, or
// when the one set is refused).
Settings SettingsFromEnvironment();

// Why the environment's settings cannot be used, in one line: a TBUSERS_INITIAL_PASSWORD of
// more than 14 characters or with one outside code page 437 (a password cut or changed
// without a word would lock the sysop out). Empty when they can.
std::string SettingsRefusal();

// TBUSERS_LOCK_WAIT as milliseconds, or the default.
int JobLockWaitFromEnvironment();

// A random password of 8 letters and digits.
std::string RandomPassword();

}  // namespace tb
