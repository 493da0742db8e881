#pragma once
// Helpers of the start-up and shutdown tests: a whole run in its own current data directory
// (start-up takes the current directory as home), keys that arrive while the program waits.
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tbusers_program.h"
#include "core/program.h"
#include "core/user_record.h"
#include "host/memory_backend.h"
#include "support/program_fixture.h"

namespace tb::test {

// Makes a directory current for the life of the object.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd failed");
    saved_ = buffer;
    if (chdir(path.c_str()) != 0) throw std::runtime_error("cannot change to " + path);
  }
  ~CurrentDirectory() { static_cast<void>(chdir(saved_.c_str())); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::string saved_;
};

// The memory console, with keys the sysop types later: a group of Later keys is only seen
// once the program waits for a key and the keys before it are used up, so start-up's
// flush of the keyboard cannot swallow them.
class PacedBackend final : public host::ConsoleBackend {
 public:
  host::MemoryBackend memory;

  void Later(const std::string& keys) { groups_.push_back(keys); }

  void WritePlain(std::string_view cp437) override { memory.WritePlain(cp437); }
  void Present(const host::ScreenGrid& grid) override { memory.Present(grid); }
  void Invalidate() override { memory.Invalidate(); }
  void Bell() override { memory.Bell(); }
  bool KeyWaiting() override { return memory.KeyWaiting(); }
  int ReadKey() override {
    if (!memory.KeyWaiting() && !groups_.empty()) {
      memory.Type(groups_.front());
      groups_.pop_front();
    }
    return memory.ReadKey();
  }
  void Suspend() override { memory.Suspend(); }
  void Resume() override { memory.Resume(); }

 private:
  std::deque<std::string> groups_;
};

inline Settings TestSettings() {
  Settings settings;
  settings.initialPassword = "SYSOP";
  return settings;
}

// A run of tbusers with these arguments in a fresh data directory made current.
struct StartUpRun {
  explicit StartUpRun(std::vector<std::string> arguments = {})
      : program(backend, clock, fs, printer, TestSettings(), std::move(arguments)), current(dir.Path()) {
    RegisterAll(program);
  }

  TempDir dir;
  PacedBackend backend;
  host::FakeClock clock;
  TestFileSystem fs;
  host::MemoryPrinter printer;
  Program program;
  CurrentDirectory current;
  std::string fatalLine;

  Program& P() { return program; }
  std::string File(const std::string& name) const { return dir.File(name); }
  // Keys waiting before the program starts (type-ahead) and keys typed while it waits.
  void Type(const std::string& keys) { backend.memory.Type(keys); }
  void Later(const std::string& keys) { backend.Later(keys); }
  const std::string& Plain() const { return backend.memory.PlainOutput(); }

  int Run() { return RunTbusers(program, fatalLine); }

  std::string Row(int row, int from = 1, int to = 80) const {
    std::string text;
    for (int column = from; column <= to; ++column) {
      text.push_back(static_cast<char>(program.console.Grid().At(column, row).character));
    }
    return text;
  }
  std::uint8_t AttributeAt(int column, int row) const { return program.console.Grid().At(column, row).attribute; }
};

inline std::vector<UserRecord> ThreeUsers() {
  return {MakeUser("John Smith"), MakeUser("Mary Jones", "Ames, IA"), MakeUser("Bob Brown", "Omaha, NE")};
}

// True when the texts occur in the output in this order.
inline bool InOrder(const std::string& output, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const std::string& text : texts) {
    at = output.find(text, at);
    if (at == std::string::npos) return false;
    at += text.size();
  }
  return true;
}

}  // namespace tb::test
