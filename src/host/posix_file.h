#pragma once
// What the host layer's POSIX files share among its own source files; nothing outside
// src/host includes this.
#include <memory>

#include "host/file_system.h"

namespace tb::host {

// True when a call cut short by a signal (EINTR) is to be taken up again: always, unless the
// signal asked the program to end, so that the run ends through its handler.
bool RetryAfter(int error);

// The File of an open descriptor, which it then owns and closes.
std::unique_ptr<File> MakePosixFile(int fd);

}  // namespace tb::host
