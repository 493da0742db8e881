/*
 * Tests descriptors for a terminal and ignores SIGXFSZ for the whole process.
 */
#include "host/standard_streams.h"

#include <signal.h>
#include <unistd.h>

namespace tb::host {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

void IgnoreFileSizeLimitSignal() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace tb::host
