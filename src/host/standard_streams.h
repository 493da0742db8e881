#pragma once
// Standard output and standard error of a program that writes lines (WriteAllTo in
// host/descriptor_output.h writes to them).

namespace tb::host {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// True when the descriptor is a terminal.
bool IsTerminal(int fd);

// A write past the file size limit (ulimit -f) fails with EFBIG instead of ending the process,
// so that the writer can keep its whole records and say what happened.
void IgnoreFileSizeLimitSignal();

}  // namespace tb::host
