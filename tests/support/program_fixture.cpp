/*
 * Gives tests a scratch directory, a Program with that directory as its home, and the data files,
 * records and process checks they need around it. User records are encoded to byte vectors that
 * WriteFileBytes puts on disk, and WriteAndOpenFiles then opens the three data files in the
 * Program. The file helpers throw when a stream reports failure, so a test stops there.
 */
#include "support/program_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/program_end.h"
#include "support/screen_log.h"

namespace tb::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tbtest.XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; give the rights back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a directory on increment, so the rights must be back before that step.
    chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

ProgramFixture::ProgramFixture(std::vector<std::string> arguments) {
  Settings settings;
  settings.initialPassword = "SYSOP";
  program = std::make_unique<Program>(backend, clock, fs, printer, settings, std::move(arguments));
  program->SetHomeDirectory(dir.Path());
}

std::vector<std::uint8_t> EncodeUsers(const std::vector<UserRecord>& users) {
  std::vector<std::uint8_t> bytes(users.size() * kUserRecordSize);
  for (std::size_t i = 0; i < users.size(); ++i) EncodeUserRecord(users[i], &bytes[i * kUserRecordSize]);
  return bytes;
}

namespace {

std::size_t RecordCount(const std::vector<UserRecord>& users, int count) {
  if (count == kOnePerUser) return users.size();
  // EncodePointers and EncodeLastMessages take i modulo the number of users, which must not be
  // zero. kNotWritten has to be handled by the caller before this.
  if (count > 0 && users.empty()) throw std::invalid_argument("records of no users");
  return static_cast<std::size_t>(count);
}

}  // namespace

// Names repeat in turn: three users and a count of 5 give users 0, 1, 2, 0, 1, while a count of 2
// stops after the second.
std::vector<std::uint8_t> EncodePointers(const std::vector<UserRecord>& users, int count) {
  const std::size_t records = RecordCount(users, count);
  std::vector<std::uint8_t> bytes(records * kPointerRecordSize);
  for (std::size_t i = 0; i < records; ++i) {
    PointerRecord pointer;
    pointer.userName = users[i % users.size()].userName;
    EncodePointerRecord(pointer, &bytes[i * kPointerRecordSize]);
  }
  return bytes;
}

std::vector<std::uint8_t> EncodeLastMessages(const std::vector<UserRecord>& users, int count) {
  const std::size_t records = RecordCount(users, count);
  std::vector<std::uint8_t> bytes(records * kLastMessageRecordSize);
  for (std::size_t i = 0; i < records; ++i) {
    LastMessageRecord message;
    message.userName = users[i % users.size()].userName;
    message.lastMessage[0] = 4711;
    EncodeLastMessageRecord(message, &bytes[i * kLastMessageRecordSize]);
  }
  return bytes;
}

// TBUSERS.DAT gets one record per user whatever the counts, so the other two files can be made
// shorter, longer or absent.
void WriteDataFiles(const std::string& directory, const std::vector<UserRecord>& users,
                    int pointerCount, int messageCount) {
  WriteFileBytes(directory + "/TBUSERS.DAT", EncodeUsers(users));
  if (pointerCount != kNotWritten) WriteFileBytes(directory + "/TBUSERS.PTR", EncodePointers(users, pointerCount));
  if (messageCount != kNotWritten) {
    WriteFileBytes(directory + "/TBUSERS.MSG", EncodeLastMessages(users, messageCount));
  }
}

void ProgramFixture::WriteAndOpenFiles(const std::vector<UserRecord>& users) {
  Program& p = P();
  WriteDataFiles(p.homeDirectory, users);
  if (p.userFile.Open(p.names.userFile, kUserRecordSize) != 0 ||
      p.pointerFile.Open(p.names.pointerFile, kPointerRecordSize) != 0 ||
      p.lastMessageFile.Open(p.names.lastMessageFile, kLastMessageRecordSize) != 0) {
    throw std::runtime_error("cannot open the test's data files");
  }
  p.userCountAtStart = static_cast<std::uint16_t>(users.size());
}

std::string ProgramFixture::Row(int row, int from, int to) const {
  return RowOf(program->console.Grid(), row, from, to);
}

// Takes the column first, the other way round from Row.
std::uint8_t ProgramFixture::AttributeAt(int column, int row) const {
  return program->console.Grid().At(column, row).attribute;
}

// Everything but the three arguments is fixed, so equal arguments give equal records; a value
// changed here shows in the bytes of files built from them.
UserRecord MakeUser(const std::string& name, const std::string& city, const std::string& password) {
  UserRecord user;
  user.userName.Assign(name);
  user.cityState.Assign(city);
  user.password.Assign(password);
  user.lastTimeOn.Assign("06-29-90 18:30");
  user.phoneNumber.Assign("515-555-0100");
  user.birthDate.Assign("04-12-62");
  user.securityLevel = 20;
  user.timeLeft = 60;
  user.msgConference = 1;
  user.lastFileArea = 1;
  user.defaultProtocol = 3;
  user.optionFlags = 7;
  user.originalLogOn.Assign("01-15-88");
  user.scrollBack = 1;
  user.lineLength = 80;
  user.pageLength = 24;
  user.ansiColor = 36;
  user.fileCheckDate.Assign("12-09-89");
  return user;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  // Opening at the end makes tellg return the size; an empty file gives an empty vector, as
  // reading zero bytes succeeds.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  // One read of the whole file: the process tests compare files of several megabytes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Goes to the files by path, so p's userCountAtStart is left as it was; the last message file gets
// no record.
void AppendUserBehind(const Program& p, const UserRecord& user) {
  for (const auto& [path, bytes] : {std::pair{p.names.userFile, EncodeUsers({user})},
                                    std::pair{p.names.pointerFile, EncodePointers({user})}}) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot append to " + path);
  }
}

// -1 means run returned without a ProgramEnd; other exceptions pass through to the caller.
int ExitCodeOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
  return -1;
}

// stat follows links, so a link to a missing file counts as absent, and a directory counts as
// existing.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool ProcessEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may itself hold a ')', so the last one counts: in "42 (a) b) Z 1" it
  // is at 8 and the state at 10. Z is a process that has ended but has not been waited for.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool ProcessEndsWithin(int pid, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ProcessEnded(pid)) {
    // Tested after the check, so a timeout of 0 still looks once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tb::test
