#include "core/settings.h"

#include <cstdlib>
#include <random>
#include <string>

#include "host/cp437.h"
#include "host/process.h"

namespace tb {
namespace {

constexpr std::size_t kPasswordWidth = 14;

}  // namespace

std::string RandomPassword() {
  // Letters and digits that cannot be mistaken for one another when read off the screen.
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string password;
  for (int i = 0; i < 8; ++i) password.push_back(kAlphabet[pick(device)]);
  return password;
}

Settings SettingsFromEnvironment() {
  Settings settings;
  std::string value;
  // An empty setting would give the first record no password at all; it counts as unset.
  std::string password;
  if (host::GetEnvironment("TBUSERS_INITIAL_PASSWORD", value) && !value.empty() &&
      host::Utf8ToCp437(value, password) && password.size() <= kPasswordWidth) {
    settings.initialPassword = password;
  } else {
    settings.initialPassword = RandomPassword();
  }
  if (host::GetEnvironment("TBUSERS_PRINTER", value)) settings.printer = value;
  settings.jobLockWaitMs = JobLockWaitFromEnvironment();
  return settings;
}

std::string SettingsRefusal() {
  std::string value;
  if (!host::GetEnvironment("TBUSERS_INITIAL_PASSWORD", value) || value.empty()) return {};
  std::string password;
  if (!host::Utf8ToCp437(value, password)) {
    return "TBUSERS_INITIAL_PASSWORD holds a character that code page 437 has not (the password field "
           "stores code page 437)";
  }
  if (password.size() > kPasswordWidth) {
    return "TBUSERS_INITIAL_PASSWORD has " + std::to_string(password.size()) + " characters; a password has at most " +
           std::to_string(kPasswordWidth);
  }
  return {};
}

int JobLockWaitFromEnvironment() {
  std::string value;
  if (!host::GetEnvironment("TBUSERS_LOCK_WAIT", value)) return Settings{}.jobLockWaitMs;
  // Anything but a plain number of seconds in range keeps the default.
  char* end = nullptr;
  const long seconds = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || seconds < 0 || seconds > 3600) return Settings{}.jobLockWaitMs;
  return static_cast<int>(seconds) * 1000;
}

}  // namespace tb
