#pragma once
// The parts of a path as this host writes them: "/" between directories.
#include <string>

namespace tb::host {

// The directory part of path ("." for a bare name, "/" for a file of the root).
std::string DirectoryOf(const std::string& path);

// The last part of path: the whole path when it holds no "/", empty when it ends in one.
std::string BaseNameOf(const std::string& path);

}  // namespace tb::host
