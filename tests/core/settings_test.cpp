#include "core/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>

namespace tb {
namespace {

bool LettersAndDigits(const std::string& text) {
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Restores the variables a test changes.
struct EnvironmentGuard {
  EnvironmentGuard() {
    Save("TBUSERS_INITIAL_PASSWORD", password_);
    Save("TBUSERS_PRINTER", printer_);
  }
  ~EnvironmentGuard() {
    Restore("TBUSERS_INITIAL_PASSWORD", password_);
    Restore("TBUSERS_PRINTER", printer_);
  }
  static void Save(const char* name, std::pair<bool, std::string>& slot) {
    const char* value = getenv(name);
    slot = {value != nullptr, value ? value : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& slot) {
    if (slot.first) {
      setenv(name, slot.second.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::pair<bool, std::string> password_, printer_;
};

TEST(SettingsTest, InitialPasswordFromTheEnvironmentIsCutToFourteen) {
  EnvironmentGuard guard;
  setenv("TBUSERS_INITIAL_PASSWORD", "ABCDEFGHIJKLMNOPQRS", 1);
  setenv("TBUSERS_PRINTER", "|lp -d office", 1);
  Settings settings = SettingsFromEnvironment();
  EXPECT_EQ(settings.initialPassword, "ABCDEFGHIJKLMN");
  EXPECT_EQ(settings.printer, "|lp -d office");
}

TEST(SettingsTest, WithoutASettingThePasswordIsRandom) {
  EnvironmentGuard guard;
  unsetenv("TBUSERS_PRINTER");
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) {
      setenv("TBUSERS_INITIAL_PASSWORD", value, 1);
    } else {
      unsetenv("TBUSERS_INITIAL_PASSWORD");
    }
    Settings first = SettingsFromEnvironment();
    Settings second = SettingsFromEnvironment();
    EXPECT_EQ(first.initialPassword.size(), 8u);
    EXPECT_TRUE(LettersAndDigits(first.initialPassword)) << first.initialPassword;
    EXPECT_NE(first.initialPassword, second.initialPassword);
    EXPECT_EQ(first.printer, "");
  }
}

}  // namespace
}  // namespace tb
