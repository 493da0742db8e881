#include "host/terminal_options.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>

#include "host/process.h"

namespace tb::host {

namespace {

std::string Lower(std::string_view text) {
  std::string lower;
  for (const char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The locale variable that decides the character type, as setlocale reads them.
std::string LocaleName() {
  std::string value;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (GetEnvironment(name, value) && !value.empty()) return value;
  }
  return "C";
}

// The codeset the sysop's locale names. LC_CTYPE is set only for the question and put back at
// once: the rest of the program works on code page 437 bytes and must not see a locale's idea
// of letters. A locale that is named but not installed still tells by its name
// ("en_US.UTF-8").
std::string LocaleCodeset() {
  const char* previous = setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  if (setlocale(LC_CTYPE, "") == nullptr) {
    const std::string name = Lower(LocaleName());
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos ? "UTF-8" : "";
  }
  const std::string codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

}  // namespace

bool ParseEscDelay(std::string_view text, int& ms) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxEscDelayMs) return false;
  ms = value;
  return true;
}

bool ParseCharset(std::string_view text, Charset& charset) {
  const std::string name = Lower(text);
  if (name == "utf8" || name == "utf-8") {
    charset = Charset::Utf8;
  } else if (name == "ascii") {
    charset = Charset::Ascii;
  } else if (name == "cp437") {
    charset = Charset::Cp437;
  } else {
    return false;
  }
  return true;
}

Charset CharsetOfCodeset(std::string_view codeset) {
  const std::string name = Lower(codeset);
  return name == "utf-8" || name == "utf8" ? Charset::Utf8 : Charset::Ascii;
}

bool SendsShiftF1F2AsF11F12(std::string_view term) {
  return StartsWith(term, "rxvt") || StartsWith(term, "Eterm") || term == "linux" || StartsWith(term, "linux-");
}

bool TerminalOptionsFromEnvironment(TerminalOptions& options, std::string& error) {
  options = TerminalOptions{};
  std::string value;
  if (GetEnvironment("TBUSERS_ESC_DELAY", value) && !value.empty() && !ParseEscDelay(value, options.escDelayMs)) {
    error = "TBUSERS_ESC_DELAY must be milliseconds from 0 to " + std::to_string(kMaxEscDelayMs);
    return false;
  }
  if (GetEnvironment("TBUSERS_CHARSET", value) && !value.empty()) {
    if (!ParseCharset(value, options.charset)) {
      error = "TBUSERS_CHARSET must be utf8, ascii or cp437";
      return false;
    }
  } else {
    options.charset = CharsetOfCodeset(LocaleCodeset());
  }
  if (GetEnvironment("TERM", value)) options.shiftF1F2AsF11F12 = SendsShiftF1F2AsF11F12(value);
  return true;
}

}  // namespace tb::host
