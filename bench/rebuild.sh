#!/usr/bin/env bash
# The start-up rebuilds of TBUSERS.PTR and TBUSERS.MSG (the console form, dots included) for a
# 32,767-record TBUSERS.DAT against copying files of the same sizes with cp and flushing the
# copies with sync (the rebuilds flush theirs too), whole process, median of several runs;
# prints the ratio and, when strace is installed, the system calls of one rebuild.
#
#   bench/rebuild.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#
# The two are taken in turn (ABBA, median of the pair ratios and their range), on a TBUSERS.DAT
# in the page cache and on one written just before each run (bench/median_table.sh;
# hyperfine). Exits non-zero above 2x.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/median_table.sh
build="${1:-build/bench}"
users=32767
runs="${RUNS:-20}"

. bench/setup.sh
cmake --build "$build" --target tb_bench_rebuild >/dev/null
rebuild="$(cd "$build" && pwd)/tb_bench_rebuild"
mkdir "$work/data"
mv "$work"/TBUSERS.* "$work/data/"
cd "$work"
"$rebuild" data
printf 'TBUSERS.DAT: %s bytes; rebuilt TBUSERS.PTR: %s bytes, TBUSERS.MSG: %s bytes\n' \
  "$(stat -c %s data/TBUSERS.DAT)" "$(stat -c %s data/TBUSERS.PTR)" "$(stat -c %s data/TBUSERS.MSG)"

cp data/TBUSERS.DAT master.dat
fresh="cp -f master.dat data/TBUSERS.DAT"

names=(copy rebuild)
commands=("sh -c 'cp data/TBUSERS.PTR ptr.copy && cp data/TBUSERS.MSG msg.copy && sync ptr.copy msg.copy'"
          "$rebuild data")

measure_all
if command -v strace >/dev/null; then
  echo "system calls of one rebuild (writes, reads, syncs):"
  strace -f -c -e trace=write,pwrite64,pread64,read,fsync "$rebuild" data 2>&1 >/dev/null |
    awk '$NF ~ /^(write|pwrite64|pread64|read|fsync)$/ { printf "  %-9s %s\n", $NF, $4 }'
fi
awk -v r="${ratio[rebuild]}" 'BEGIN { if (r > 2) { print "rebuild slower than 2x cp+sync"; exit 1 } }'
