#!/usr/bin/env bash
# The pack (F3, purge declined, nothing to purge) of a 32,767-record TBUSERS.DAT and its
# TBUSERS.MSG against copying the same two files with cp and flushing the copies with sync
# (the same durability on both sides), whole process, median of several runs; prints the ratio.
#
#   bench/pack.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#
# The two are taken in turn (ABBA, median of the pair ratios and their range), on files in the
# page cache and on files written just before each run (bench/median_table.sh; hyperfine).
# Exits non-zero above 2x.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/median_table.sh
build="${1:-build/bench}"
users=32767
runs="${RUNS:-20}"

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
cp data/TBUSERS.DAT master.dat
cp data/TBUSERS.MSG master.msg
fresh="sh -c 'cp -f master.dat data/TBUSERS.DAT && cp -f master.msg data/TBUSERS.MSG'"

names=(copy pack)
commands=("sh -c 'cp data/TBUSERS.DAT dat.copy && cp data/TBUSERS.MSG msg.copy && sync dat.copy msg.copy'"
          "$pack data")

measure_all
awk -v r="${ratio[pack]}" 'BEGIN { if (r > 2) { print "pack slower than 2x cp+sync"; exit 1 } }'
