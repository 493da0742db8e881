#!/usr/bin/env bash
# The duplicate search's own work (F4, F5, F6 without windows and pauses) on a 32,767-record
# TBUSERS.DAT from tb_make_demo, against reading the same file once, in the same process;
# prints the medians and the ratios and exits non-zero above 3x.
#
#   bench/duplicates.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#   RUNS=500 bench/duplicates.sh         (runs of each, default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
users=32767
. bench/setup.sh
cmake --build "$build" --target tb_bench_duplicates >/dev/null

"$build/tb_bench_duplicates" "$work" "${RUNS:-200}"
