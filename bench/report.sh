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
# cat of TBUSERS.DAT, free and with every command on one processor (taskset -c 0), and its
# processor time at most 1.5 x its wall time. Exits non-zero when a figure misses its target.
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
csv="${ratio[csv]}"
json="${ratio[json]}"

# On one processor, files in the page cache: the export then makes its text on one thread.
fresh=""
names=(cat-1cpu csv-1cpu json-1cpu)
commands=("taskset -c 0 cat TBUSERS.DAT" "taskset -c 0 $tbusers --export csv" "taskset -c 0 $tbusers --export json")
measure_all

# Processor time (user and system, all threads) against wall time, means of $runs runs.
cpu_of() {
  hyperfine -N --warmup 1 --runs "$runs" --export-csv "$work/cpu.csv" -n m "$1" >/dev/null 2>&1 ||
    { echo "hyperfine failed: $1" >&2; return 1; }
  awk -F, 'NR == 2 { printf "%.2f", ($5 + $6) / $2 }' "$work/cpu.csv"
}
cpu_csv="$(cpu_of "$tbusers --export csv")"
cpu_json="$(cpu_of "$tbusers --export json")"
echo "processor time / wall time: csv $cpu_csv, json $cpu_json"

echo "targets: --check 1.5, --export 1.5 free and on one processor, processor/wall 1.5 (page-cache rows)"
awk -v k="$check" -v c="$csv" -v j="$json" -v c1="${ratio[csv-1cpu]}" -v j1="${ratio[json-1cpu]}" \
  -v pc="$cpu_csv" -v pj="$cpu_json" \
  'BEGIN { if (k > 1.5 || c > 1.5 || j > 1.5 || c1 > 1.5 || j1 > 1.5 || pc > 1.5 || pj > 1.5) {
             print "a figure misses its target"; exit 1 } }'
