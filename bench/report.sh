#!/usr/bin/env bash
# The integrity check and the export on a 32,767-record user file against the raw cost of
# reading the same files with cat, in the same run: whole processes, output to /dev/null, each
# taken in turn with its cat (ABBA, median of the pair ratios and their range), on a
# TBUSERS.DAT in the page cache and on one written just before each run (bench/median_table.sh).
#
#   bench/report.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#   RUNS=50 bench/report.sh          (runs per command, default 30)
#
# Targets: --check at most 1.5 x cat of TBUSERS.DAT, .PTR and .MSG; --export at most 1.5 x
# cat of TBUSERS.DAT. Exits non-zero when a figure misses its target.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${1:-build/bench}"
runs="${RUNS:-30}"
command -v hyperfine >/dev/null || { echo "hyperfine is needed (scripts/install-deps --test)"; exit 2; }

users=32767
. bench/setup.sh
cd "$work"
"$tbusers" --check || { echo "the benchmark's files are not clean"; exit 1; }

cp TBUSERS.DAT master.dat
fresh="cp -f master.dat TBUSERS.DAT"
source "$root/bench/median_table.sh"

names=(cat3 check)
commands=("cat TBUSERS.DAT TBUSERS.PTR TBUSERS.MSG" "$tbusers --check")
measure_all
check="${ratio[check]}"

names=(cat csv json)
commands=("cat TBUSERS.DAT" "$tbusers --export csv" "$tbusers --export json")
measure_all

echo "targets: --check 1.5, --export 1.5 (page-cache rows)"
awk -v k="$check" -v c="${ratio[csv]}" -v j="${ratio[json]}" \
  'BEGIN { if (k > 1.5 || c > 1.5 || j > 1.5) { print "a figure misses its target"; exit 1 } }'
