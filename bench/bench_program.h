#pragma once
// A tbusers run for the benchmark programs: the real clock and file system, the console and
// the printer in memory, so that a benchmark measures the work and not a terminal.
#include "core/program.h"
#include "host/clock.h"
#include "host/file_system.h"
#include "host/memory_backend.h"
#include "host/printer.h"

namespace tb::bench {

struct BenchProgram {
  explicit BenchProgram(const char* directory) : p(backend, clock, fs, printer, Settings{}, {}) {
    p.SetHomeDirectory(directory);
  }
  host::MemoryBackend backend;
  host::SystemClock clock;
  host::PosixFileSystem fs;
  host::MemoryPrinter printer;
  Program p;
};

}  // namespace tb::bench
