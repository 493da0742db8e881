#pragma once
// What a name in a directory is, without following it.
#include <string>

namespace tb::host {

// True when path itself is a symbolic link (whether or not what it names exists).
bool IsSymbolicLink(const std::string& path);

}  // namespace tb::host
