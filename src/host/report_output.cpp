/*
 * Sends a report straight to standard output or into a file that replaces its target at the end.
 * CreateReplacingFile returns an output only after Begin has succeeded, so its caller can go
 * directly to Write. Successive writes are laid end to end, and Finish must follow the last one,
 * because only its commit puts the file under its name.
 */
#include "host/report_output.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "host/descriptor_output.h"
#include "host/file_system.h"
#include "host/replaced_file.h"

namespace tb::host {
namespace {

class StandardOutputStream final : public ReportOutput {
 public:
  int Write(const char* data, std::size_t n) override { return WriteAllTo(STDOUT_FILENO, std::string_view(data, n)); }
  int Finish() override { return 0; }
  std::string Name() const override { return "standard output"; }
};

// The replaced file of the file layer, written from the start to the end.
class ReplacingFile final : public ReportOutput {
 public:
  ReplacingFile(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  int Begin(bool privateFile) {
    if (int error = file_.Begin(fs_, path_, false, privateFile); error != 0) return error;
    // Every password in the clear: its owner's only, whatever the file it replaces allowed.
    return privateFile ? file_.File().SetMode(0600) : 0;
  }
  int Write(const char* data, std::size_t n) override {
    const int error = file_.File().WriteAt(offset_, data, n);
    // Moves on only after success: writes of 100 and 50 bytes land at 0 and 100.
    if (error == 0) offset_ += n;
    return error;
  }
  int Finish() override { return file_.Commit(); }
  std::string Name() const override { return path_; }

 private:
  FileSystem& fs_;
  ReplacedFile file_;
  std::string path_;
  std::uint64_t offset_ = 0;
};

}  // namespace

std::unique_ptr<ReportOutput> StandardOutput() { return std::make_unique<StandardOutputStream>(); }

std::unique_ptr<ReportOutput> CreateReplacingFile(FileSystem& fs, const std::string& path, bool privateFile,
                                                  int& error) {
  const std::size_t slash = path.rfind('/');
  // "out/" has its last slash at 3, size 4, so it is refused; "out" gives npos and passes.
  if (path.empty() || slash == path.size() - 1) {
    error = EISDIR;
    return nullptr;
  }
  auto file = std::make_unique<ReplacingFile>(fs, path);
  error = file->Begin(privateFile);
  if (error != 0) return nullptr;
  return file;
}

}  // namespace tb::host
