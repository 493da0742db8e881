#pragma once
// Directories made on request, for the tools that write a data directory from nothing.
#include <string>

namespace tb::host {

// Makes path and every missing directory above it (as "mkdir -p"); a directory that is there
// already is fine. 0, or the errno (ENOTDIR when a part of path is a file).
int MakeDirectories(const std::string& path);

}  // namespace tb::host
