/*
 * Checks how the initial password and the printer are read from environment variables. The tests
 * first create a guard that remembers both variables, then change them and call SettingsRefusal
 * and SettingsFromEnvironment on the same state. The guard's destructor puts the old values back,
 * also when an assertion ends the test early, so the tests don't depend on their order.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>

namespace tb {
namespace {

// An empty text passes, so callers check the length separately. The cast is needed because isalnum
// is undefined for negative values, which a plain char above 127 can have.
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
    // The flag keeps an unset variable apart from an empty one: unset is stored as {false, ""},
    // empty as {true, ""}, and Restore unsets only the first.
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

TEST(SettingsTest, AnInitialPasswordOverFourteenCharactersOrOutsideCodePage437IsRefused) {
  EnvironmentGuard guard;
  setenv("TBUSERS_PRINTER", "|lp -d office", 1);
  struct Case {
    const char* value;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"},
      {"ABCDEFGHIJKLMNO", nullptr},
      {"Gr\xc3\xbc\xc3\x9f Gott", "Gr\x81\xe1 Gott"},  // UTF-8 in, the code page's bytes stored
      {"\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc",
       "\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81"},  // 14 characters in 28 bytes
      {"euro\xe2\x82\xac", nullptr},                     // no such character in the code page
      {"tab\there", nullptr},                              // a control code
      {"cut\xc3", nullptr},                                // no UTF-8
      {"\xff\xfe", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
    setenv("TBUSERS_INITIAL_PASSWORD", c.value, 1);
    const std::string why = SettingsRefusal();
    const Settings settings = SettingsFromEnvironment();
    if (c.stored != nullptr) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(settings.initialPassword, c.stored);
    } else {
      // The reason has to name the variable and stay on one line.
      EXPECT_NE(why.find("TBUSERS_INITIAL_PASSWORD"), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos);
    }
    EXPECT_EQ(settings.printer, "|lp -d office");
  }
}

TEST(SettingsTest, WithoutASettingThePasswordIsRandom) {
  EnvironmentGuard guard;
  unsetenv("TBUSERS_PRINTER");
  // Null stands for an unset variable. The cast gives both list elements the type const char*; a
  // bare nullptr beside "" would leave the list's type undeducible.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) {
      setenv("TBUSERS_INITIAL_PASSWORD", value, 1);
    } else {
      unsetenv("TBUSERS_INITIAL_PASSWORD");
    }
    EXPECT_EQ(SettingsRefusal(), "");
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
