#pragma once
// What the host layer's POSIX files share among its own source files; nothing outside
// src/host includes this.
#include <sys/stat.h>

#include <memory>
#include <string>

#include "host/file_system.h"

namespace tb::host {

// True when a call cut short by a signal (EINTR) is to be taken up again: always, unless the
// signal asked the program to end, so that the run ends through its handler.
bool RetryAfter(int error);

// The File of an open descriptor, which it then owns and closes.
std::unique_ptr<File> MakePosixFile(int fd);

// Gives the new file fd the owner, group and permissions of old, never its set-uid, set-gid or
// sticky bit (a replaced file must not become a program that runs as its owner). The owner is
// kept only by a process allowed to give files away (root), the group where this process may
// choose it; otherwise the file is the writer's own, as any file it writes. 0, or the errno of
// a change that was allowed and still failed.
int TakeAccess(int fd, const struct stat& old);

}  // namespace tb::host
