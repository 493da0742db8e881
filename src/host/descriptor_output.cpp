#include "host/descriptor_output.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "host/process.h"

namespace tb::host {
namespace {

// How long a reader may keep the process from ending once it was asked to end.
constexpr int kStalledReaderMs = 300;
// After a termination request no more than this goes out per write: a pipe that polls
// writable takes that much without blocking.
constexpr std::size_t kSmallWrite = 512;

// Set once a reader did not read in time after the request; later output is dropped.
bool outputStalled = false;

}  // namespace

int WriteAllTo(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t n = bytes.size() - done;
    if (TerminationRequested() != 0) {
      if (outputStalled) return EAGAIN;
      pollfd ready{fd, POLLOUT, 0};
      const int polled = poll(&ready, 1, kStalledReaderMs);
      if (polled == 0) {
        outputStalled = true;
        return EAGAIN;
      }
      if (polled < 0 && errno != EINTR) return errno;
      n = std::min(n, kSmallWrite);
    }
    const ssize_t put = write(fd, bytes.data() + done, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (put == 0) return EIO;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace tb::host
