/*
 * Opens data files read-only and reads exact byte ranges from them, turning each failure into one
 * line that names the file's path.
 */
#include "report/report_files.h"

#include "host/path_names.h"

namespace tb {

bool OpenDataFile(host::FileSystem& fs, const std::string& directory, const char* name, OpenedFile& opened,
                  std::string& error) {
  opened.path = fs.FindName(directory, name);
  opened.name = host::BaseNameOf(opened.path);
  int openError = 0;
  opened.file = fs.Open(opened.path, host::OpenMode::ReadOnly, openError);
  if (opened.file) {
    opened.size = opened.file->Size();
    if (opened.size >= 0) return true;
    // A negative size is an error number with its sign turned.
    openError = static_cast<int>(-opened.size);
  }
  error = "tbusers: " + opened.path + ": " + host::ErrorText(openError);
  return false;
}

bool ReadWhole(OpenedFile& opened, std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::string& error) {
  if (n == 0) return true;
  const std::int64_t got = opened.file->ReadAt(offset, buffer, n);
  // Fewer bytes than asked is a failure too: 60 of 100 gets the "became shorter" text, a negative
  // result the system's error.
  if (got == static_cast<std::int64_t>(n)) return true;
  error = "tbusers: " + opened.path + ": " +
          (got < 0 ? host::ErrorText(static_cast<int>(-got)) : std::string("the file became shorter while it was read"));
  return false;
}

}  // namespace tb
