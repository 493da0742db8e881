#include "host/report_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "host/descriptor_output.h"

namespace tb::host {
namespace {

class StandardOutputStream final : public ReportOutput {
 public:
  int Write(const char* data, std::size_t n) override { return WriteAllTo(STDOUT_FILENO, std::string_view(data, n)); }
  int Finish() override { return 0; }
  std::string Name() const override { return "standard output"; }
};

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

class ReplacingFile final : public ReportOutput {
 public:
  ReplacingFile(int fd, std::string temporary, std::string path)
      : fd_(fd), temporary_(std::move(temporary)), path_(std::move(path)) {}
  ~ReplacingFile() override {
    if (fd_ >= 0) {
      close(fd_);
      unlink(temporary_.c_str());
    }
  }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  int Write(const char* data, std::size_t n) override { return WriteAllTo(fd_, std::string_view(data, n)); }

  int Finish() override {
    if (fsync(fd_) != 0) return errno;
    if (close(fd_) != 0) {
      fd_ = -1;
      const int error = errno;
      unlink(temporary_.c_str());
      return error;
    }
    fd_ = -1;
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      unlink(temporary_.c_str());
      return error;
    }
    return 0;
  }

  std::string Name() const override { return path_; }

 private:
  int fd_;
  std::string temporary_;
  std::string path_;
};

}  // namespace

std::unique_ptr<ReportOutput> StandardOutput() { return std::make_unique<StandardOutputStream>(); }

std::unique_ptr<ReportOutput> CreateReplacingFile(const std::string& path, bool privateFile, int& error) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = EISDIR;
    return nullptr;
  }
  std::string pattern = directory + "." + name + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  // mkstemp creates the file new (O_EXCL) and readable by its owner only.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  if (!privateFile) {
    struct stat old;
    const bool replacesFile = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    fchmod(fd, replacesFile ? (old.st_mode & 07777) : (0666 & ~CurrentUmask()));
  }
  error = 0;
  return std::make_unique<ReplacingFile>(fd, std::string(temporary.data()), path);
}

}  // namespace tb::host
