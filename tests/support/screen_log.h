#pragma once
// A console backend that keeps every screen the program presented, and the one the sysop saw
// as each key was read: for the commands that show several screens in turn (pairs, offers,
// messages during a pause). Keys and plain output go to the memory backend it wraps.
#include <string>
#include <vector>

#include "host/console_backend.h"
#include "host/memory_backend.h"

namespace tb::test {

class ScreenLog final : public host::ConsoleBackend {
 public:
  explicit ScreenLog(host::MemoryBackend& keys) : keys_(keys) {}

  // Whether keys typed are already waiting while the program works (type-ahead, which a poll
  // for the abort keys or a flush of the keyboard sees), or only come when it reads one.
  bool typeAhead = false;

  const std::vector<host::ScreenGrid>& Presented() const { return presented_; }
  // The screen presented last before each key read, in order.
  const std::vector<host::ScreenGrid>& AtKeys() const { return atKeys_; }

  void WritePlain(std::string_view cp437) override { keys_.WritePlain(cp437); }
  void Present(const host::ScreenGrid& grid) override;
  void Invalidate() override { keys_.Invalidate(); }
  void Bell() override { keys_.Bell(); }
  bool KeyWaiting() override { return typeAhead && keys_.KeyWaiting(); }
  int ReadKey() override;
  void Suspend() override { keys_.Suspend(); }
  void Resume() override { keys_.Resume(); }

 private:
  host::MemoryBackend& keys_;
  std::vector<host::ScreenGrid> presented_;
  std::vector<host::ScreenGrid> atKeys_;
};

// Text of a row of a grid (1-25), columns from..to inclusive, as code page 437 bytes.
std::string RowOf(const host::ScreenGrid& grid, int row, int from = 1, int to = 80);

}  // namespace tb::test
