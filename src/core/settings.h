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
};

// Reads the settings from the environment (a random initial password when none is set).
Settings SettingsFromEnvironment();

// A random password of 8 letters and digits.
std::string RandomPassword();

}  // namespace tb
