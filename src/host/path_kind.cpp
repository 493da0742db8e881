#include "host/path_kind.h"

#include <sys/stat.h>

namespace tb::host {

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace tb::host
