#pragma once
// A whole tbusers state for tests: a fresh temporary home directory, a memory console with a
// key script, a fake clock, a memory printer and a file system whose free space can be set.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/user_record.h"
#include "host/clock.h"
#include "host/file_system.h"
#include "host/memory_backend.h"
#include "host/printer.h"

namespace tb::test {

// A directory below the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The real file system, but with a free-space figure a test can set (-2 means the real one),
// and writes that fail with writeError on the file opened under the path failWritesOn.
class TestFileSystem final : public host::PosixFileSystem {
 public:
  std::int64_t freeBytes = -2;
  std::string failWritesOn;
  int writeError = 28;  // ENOSPC
  std::function<void()> onFailedWrite;  // called as such a write fails
  std::int64_t FreeBytes(const std::string& directory) override {
    return freeBytes == -2 ? host::PosixFileSystem::FreeBytes(directory) : freeBytes;
  }
  std::unique_ptr<host::File> Open(const std::string& path, host::OpenMode mode, int& error,
                                   bool privateFile = false) override;
};

struct ProgramFixture {
  explicit ProgramFixture(std::vector<std::string> arguments = {});

  TempDir dir;
  host::MemoryBackend backend;
  host::FakeClock clock;
  TestFileSystem fs;
  host::MemoryPrinter printer;
  std::unique_ptr<Program> program;

  Program& P() { return *program; }

  // Writes TBUSERS.DAT, .PTR and .MSG of these records (names copied into .PTR and .MSG)
  // and opens the three files in the program, as start-up leaves them.
  void WriteAndOpenFiles(const std::vector<UserRecord>& users);

  // Text of screen row (1-25), columns from..to inclusive, as code page 437 bytes.
  std::string Row(int row, int from = 1, int to = 80) const;
  std::uint8_t AttributeAt(int column, int row) const;
};

// A plausible user record built from field values; the rest as a new record gets them.
UserRecord MakeUser(const std::string& name, const std::string& city = "Springfield, IL",
                    const std::string& password = "SECRET");

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> EncodeUsers(const std::vector<UserRecord>& users);
bool FileExists(const std::string& path);

}  // namespace tb::test
