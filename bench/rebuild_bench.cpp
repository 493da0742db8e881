// tb_bench_rebuild DIR: the start-up rebuilds of TBUSERS.PTR and TBUSERS.MSG in DIR as the
// console form runs them after two answered questions (the dots included), with the console
// in memory so that a benchmark measures the work and not a terminal.
#include <cstdio>
#include <string>

#include "bench/bench_program.h"
#include "core/last_message_file.h"
#include "core/pointer_file.h"
#include "core/program.h"
#include "core/user_record.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tb_bench_rebuild DIR\n");
    return 2;
  }
  tb::bench::BenchProgram run(argv[1]);
  tb::Program& p = run.p;
  if (p.userFile.Open(p.names.userFile, tb::kUserRecordSize) != 0) {
    std::fprintf(stderr, "tb_bench_rebuild: cannot open %s\n", p.names.userFile.c_str());
    return 1;
  }
  tb::BuildPointerFile(p, false);
  tb::BuildLastMessageFile(p, false);
  const std::string& dots = run.backend.PlainOutput();
  if (p.pointerFile.Count() != p.userFile.Count() || p.lastMessageFile.Count() != p.userFile.Count()) {
    std::fprintf(stderr, "tb_bench_rebuild: the rebuilt files do not correspond\n");
    return 1;
  }
  std::printf("%d users, %zu bytes of console output\n", p.userFile.Count(), dots.size());
  return 0;
}
