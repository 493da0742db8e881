#include "support/program_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/program_end.h"

namespace tb::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tbtest.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; give the rights back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

class FailingWrites final : public host::File {
 public:
  FailingWrites(std::unique_ptr<host::File> inner, int error, std::function<void()> onFailure)
      : inner_(std::move(inner)), error_(error), onFailure_(std::move(onFailure)) {}
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    return inner_->ReadAt(offset, buffer, n);
  }
  int WriteAt(std::uint64_t, const void*, std::size_t) override {
    if (onFailure_) onFailure_();
    return error_;
  }
  std::int64_t Size() override { return inner_->Size(); }
  int Sync() override { return inner_->Sync(); }

 private:
  std::unique_ptr<host::File> inner_;
  int error_;
  std::function<void()> onFailure_;
};

}  // namespace

std::unique_ptr<host::File> TestFileSystem::Open(const std::string& path, host::OpenMode mode,
                                                 int& error, bool privateFile) {
  std::unique_ptr<host::File> file = host::PosixFileSystem::Open(path, mode, error, privateFile);
  if (file && !failWritesOn.empty() && path == failWritesOn) {
    return std::make_unique<FailingWrites>(std::move(file), writeError, onFailedWrite);
  }
  return file;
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

void ProgramFixture::WriteAndOpenFiles(const std::vector<UserRecord>& users) {
  Program& p = P();
  WriteFileBytes(p.names.userFile, EncodeUsers(users));
  std::vector<std::uint8_t> pointers(users.size() * kPointerRecordSize);
  std::vector<std::uint8_t> messages(users.size() * kLastMessageRecordSize);
  for (std::size_t i = 0; i < users.size(); ++i) {
    PointerRecord pointer;
    pointer.userName = users[i].userName;
    EncodePointerRecord(pointer, &pointers[i * kPointerRecordSize]);
    LastMessageRecord message;
    message.userName = users[i].userName;
    EncodeLastMessageRecord(message, &messages[i * kLastMessageRecordSize]);
  }
  WriteFileBytes(p.names.pointerFile, pointers);
  WriteFileBytes(p.names.lastMessageFile, messages);
  if (p.userFile.Open(p.names.userFile, kUserRecordSize) != 0 ||
      p.pointerFile.Open(p.names.pointerFile, kPointerRecordSize) != 0 ||
      p.lastMessageFile.Open(p.names.lastMessageFile, kLastMessageRecordSize) != 0) {
    throw std::runtime_error("cannot open the test's data files");
  }
  p.userCountAtStart = static_cast<std::uint16_t>(users.size());
}

std::string ProgramFixture::Row(int row, int from, int to) const {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text.push_back(static_cast<char>(program->console.Grid().At(column, row).character));
  }
  return text;
}

std::uint8_t ProgramFixture::AttributeAt(int column, int row) const {
  return program->console.Grid().At(column, row).attribute;
}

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
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace tb::test
