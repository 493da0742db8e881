#pragma once
// Where a report of tbusers goes (the export): standard output, or a file that takes the
// place of its name only once it is complete. The file is written beside its name and renamed
// over it, so a symbolic link of that name is replaced, never followed, and an interrupted or
// failed run leaves the old file (or none) behind.
#include <cstddef>
#include <memory>
#include <string>

namespace tb::host {

class FileSystem;

class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  // Writes all n bytes; 0, or an errno.
  virtual int Write(const char* data, std::size_t n) = 0;
  // Puts the complete output in place (a file: flushed to disk and renamed); 0, or an errno.
  virtual int Finish() = 0;
  // What the output is called in a message: "standard output" or the file's name.
  virtual std::string Name() const = 0;
};

std::unique_ptr<ReportOutput> StandardOutput();

// A new file at path, made through fs. privateFile: readable and writable by its owner only; otherwise a
// regular file it replaces keeps its mode, and a new one gets 0666 less the umask. nullptr
// and error set when the file beside path cannot be made.
std::unique_ptr<ReportOutput> CreateReplacingFile(FileSystem& fs, const std::string& path, bool privateFile,
                                                  int& error);

}  // namespace tb::host
