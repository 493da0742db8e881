// tb_bench_pack DIR: one pack of TBUSERS.DAT and TBUSERS.MSG in DIR with the purge declined,
// as F3 runs it in the editor (the copy, the flushes, the exchanges, the TBUSERS.PTR rebuild),
// with the console in memory so that a benchmark measures the work and not a terminal.
#include <cstdio>
#include <string>

#include "bench/bench_program.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/user_record.h"
#include "maintenance/pack.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tb_bench_pack DIR\n");
    return 2;
  }
  tb::bench::BenchProgram run(argv[1]);
  tb::Program& p = run.p;
  if (p.userFile.Open(p.names.userFile, tb::kUserRecordSize) != 0 ||
      p.pointerFile.Open(p.names.pointerFile, tb::kPointerRecordSize) != 0 ||
      p.lastMessageFile.Open(p.names.lastMessageFile, tb::kLastMessageRecordSize) != 0) {
    std::fprintf(stderr, "tb_bench_pack: cannot open the data files in %s\n", argv[1]);
    return 1;
  }
  const std::int32_t before = p.userFile.Count();
  p.console.ClearWindow();
  run.backend.Type("N");  // the purge declined
  tb::PackUserFile(p);
  if (p.userFile.Count() != before) {
    std::fprintf(stderr, "tb_bench_pack: %d records went; the benchmark wants none purged\n",
                 before - p.userFile.Count());
    return 1;
  }
  return 0;
}
