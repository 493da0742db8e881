#!/usr/bin/env bash
# The pack (F3, purge declined, nothing to purge) of a 32,767-record TBUSERS.DAT and its
# TBUSERS.MSG against copying the same two files with cp and flushing the copies with sync
# (the same durability on both sides), whole process, median of several runs; prints the ratio.
#
#   bench/pack.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#
# Uses hyperfine when installed, else the shell's clock. Exits non-zero above 2x.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/median_table.sh
build="${1:-build/bench}"
users=32767
runs="${RUNS:-20}"
warmup=3

. bench/setup.sh
cmake --build "$build" --target tb_bench_pack >/dev/null
pack="$(cd "$build" && pwd)/tb_bench_pack"
mkdir "$work/data"
mv "$work"/TBUSERS.* "$work/data/"
# Nobody marked for deletion (byte 268 of each record), so every run packs to the same files.
perl -e '
  use strict;
  my ($path, $size) = ($ARGV[0], 315);
  open(my $fh, "+<:raw", $path) or die "$path: $!";
  local $/; my $data = <$fh>;
  for my $i (0 .. int(length($data) / $size) - 1) { substr($data, $i * $size + 268, 1) = "\0"; }
  seek($fh, 0, 0); print $fh $data; close($fh);
' "$work/data/TBUSERS.DAT"
cd "$work"
printf 'TBUSERS.DAT: %s bytes, TBUSERS.MSG: %s bytes, %s records\n' \
  "$(stat -c %s data/TBUSERS.DAT)" "$(stat -c %s data/TBUSERS.MSG)" "$users"
"$pack" data  # a check that nothing is purged (it exits non-zero otherwise)

names=(copy pack)
commands=("sh -c 'cp data/TBUSERS.DAT dat.copy && cp data/TBUSERS.MSG msg.copy && sync dat.copy msg.copy'"
          "$pack data")

measure_all
awk -v p="${median[pack]}" -v c="${median[copy]}" 'BEGIN { if (p > 2 * c) { print "pack slower than 2x cp+sync"; exit 1 } }'
