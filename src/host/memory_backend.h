#pragma once
// A console backend for tests: keys come from a script, plain output is collected, and
// reading past the end of the script fails the test instead of waiting forever.
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/console_backend.h"

namespace tb::host {

struct KeyScriptExhausted : std::runtime_error {
  KeyScriptExhausted() : std::runtime_error("the key script ran out: the program wanted another key") {}
};

class MemoryBackend final : public ConsoleBackend {
 public:
  // Appends DOS codes to the key script.
  void Type(std::string_view characters);
  void TypeCodes(std::initializer_list<int> codes);
  void TypeExtended(int scanCode);  // 0 and the scan code
  // Keys the sysop types later: a group is seen only once the program waits for a key and the
  // keys before it are used up, so a flush of the keyboard cannot swallow them.
  void Later(std::string_view characters);
  void LaterExtended(int scanCode);

  std::size_t KeysLeft() const;
  const std::string& PlainOutput() const { return plain_; }
  void ClearPlainOutput() { plain_.clear(); }
  int Bells() const { return bells_; }
  int Presents() const { return presents_; }
  const ScreenGrid& LastPresented() const { return presented_; }

  void WritePlain(std::string_view cp437) override;
  void Present(const ScreenGrid& grid) override;
  void Invalidate() override { ++invalidations_; }
  int Invalidations() const { return invalidations_; }
  void Bell() override { ++bells_; }
  bool KeyWaiting() override { return !keys_.empty(); }
  int ReadKey() override;
  void Suspend() override { ++suspends_; }
  void Resume() override {}
  int Suspends() const { return suspends_; }
  int ShownRows() const override { return shownRows; }
  int shownRows = kScreenRows;   // as a terminal of that many rows shows the grid

 private:
  std::deque<int> keys_;
  std::deque<std::deque<int>> later_;
  std::string plain_;
  ScreenGrid presented_;
  int bells_ = 0;
  int presents_ = 0;
  int suspends_ = 0;
  int invalidations_ = 0;
};

}  // namespace tb::host
