#!/usr/bin/env bash
# The integrity check and the export on a 32,767-record user file against the raw cost of
# reading the same files with cat, in the same run: whole processes, output to /dev/null,
# medians of hyperfine runs; prints each median and its ratio to its cat.
#
#   bench/report.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#   RUNS=50 bench/report.sh          (runs per command, default 30)
#
# Targets: --check at most 1.5 x cat of TBUSERS.DAT, .PTR and .MSG; --export at most 2 x cat
# of TBUSERS.DAT. Exits non-zero when a figure misses its target.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
runs="${RUNS:-30}"
command -v hyperfine >/dev/null || { echo "hyperfine is needed (scripts/install-deps --test)"; exit 2; }

users=32767
. bench/setup.sh
cd "$work"
"$tbusers" --check || { echo "the benchmark's files are not clean"; exit 1; }

hyperfine -N --warmup 5 --runs "$runs" --export-csv "$work/h.csv" \
  -n cat3 "cat TBUSERS.DAT TBUSERS.PTR TBUSERS.MSG" \
  -n check "$tbusers --check" \
  -n cat "cat TBUSERS.DAT" \
  -n csv "$tbusers --export csv" \
  -n json "$tbusers --export json" >/dev/null 2>&1

# hyperfine's CSV: command,mean,stddev,median,... in seconds.
awk -F, 'NR > 1 { median[$1] = $4 * 1000 }
  END {
    printf "%-28s %10s %8s %8s\n", "command", "median_ms", "ratio", "target"
    printf "%-28s %10.3f %8s %8s\n", "cat DAT PTR MSG", median["cat3"], "1.00", ""
    printf "%-28s %10.3f %8.2f %8s\n", "tbusers --check", median["check"], median["check"] / median["cat3"], "1.5"
    printf "%-28s %10.3f %8s %8s\n", "cat DAT", median["cat"], "1.00", ""
    printf "%-28s %10.3f %8.2f %8s\n", "tbusers --export csv", median["csv"], median["csv"] / median["cat"], "2.0"
    printf "%-28s %10.3f %8.2f %8s\n", "tbusers --export json", median["json"], median["json"] / median["cat"], "2.0"
    missed = median["check"] > 1.5 * median["cat3"] || median["csv"] > 2 * median["cat"] || median["json"] > 2 * median["cat"]
    if (missed) { print "a figure misses its target"; exit 1 }
  }' "$work/h.csv"
