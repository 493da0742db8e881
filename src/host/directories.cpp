#include "host/directories.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tb::host {

int MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return error.value();
  // create_directories is content with a path that names something else than a directory.
  if (!std::filesystem::is_directory(path, error)) return error ? error.value() : ENOTDIR;
  return 0;
}

}  // namespace tb::host
