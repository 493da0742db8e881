#pragma once
// A whole tbusers state for tests: a fresh temporary home directory, a memory console with a
// key script, a fake clock, a memory printer and a file system with faults on request.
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
#include "support/test_file_system.h"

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

// The DOS packed date-time of a date at midnight, as the BBS stores a subscription date.
inline std::int32_t PackedDate(int month, int day, int year) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  return static_cast<std::int32_t>(date << 16);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> EncodeUsers(const std::vector<UserRecord>& users);
// Appends the user to TBUSERS.DAT and the name to TBUSERS.PTR of p's files, as another program
// (a restore, another editor's F9) does behind p's back.
void AppendUserBehind(const Program& p, const UserRecord& user);

// Record counts of the companion files: one record per user, or the file is not written.
inline constexpr int kOnePerUser = -2;
inline constexpr int kNotWritten = -1;

// TBUSERS.PTR of count records holding the users' names (repeated when count is larger).
std::vector<std::uint8_t> EncodePointers(const std::vector<UserRecord>& users, int count = kOnePerUser);
// TBUSERS.MSG of count records holding the users' names, each with a first-conference pointer
// the BBS set, so a rebuilt file (all pointers zero) is told from the one written here.
std::vector<std::uint8_t> EncodeLastMessages(const std::vector<UserRecord>& users, int count = kOnePerUser);

// TBUSERS.DAT of these users and TBUSERS.PTR and .MSG of so many records into the directory,
// as the BBS leaves them.
void WriteDataFiles(const std::string& directory, const std::vector<UserRecord>& users,
                    int pointerCount = kOnePerUser, int messageCount = kOnePerUser);
bool FileExists(const std::string& path);
// True once the process has ended (gone, or a zombie left for its new parent to reap).
bool ProcessEnded(int pid);
// Whether the process ends within timeoutMs: a process sent a signal ends a moment after kill
// returns, later on a loaded machine.
bool ProcessEndsWithin(int pid, int timeoutMs);

// Runs a routine that must end the program; its exit code, or -1 when it returned.
int ExitCodeOf(const std::function<void()>& run);

}  // namespace tb::test
