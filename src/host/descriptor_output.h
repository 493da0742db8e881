#pragma once
// Writing to a descriptor that may block: standard output into a pipe, the terminal, the
// printer port or a print command.
#include <string_view>

namespace tb::host {

// Writes all bytes to fd, taking up a write that a signal cut short, unless a termination
// was requested (TerminationRequested): from then on a reader that does not take the bytes
// within a moment gets no more of them, so the process can end. 0, or the errno of the write
// that failed (EAGAIN for a reader that stopped reading).
int WriteAllTo(int fd, std::string_view bytes);

}  // namespace tb::host
