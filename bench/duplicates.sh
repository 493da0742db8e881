#!/usr/bin/env bash
# The duplicate search (F4, F5, F6) on a 32,767-record TBUSERS.DAT from tb_make_demo: its own
# work without windows and pauses against reading the same file once, taken in turn in one
# process (ABBA, median of the pair ratios and their range), and what the sysop waits for:
# process start to the first pair on the screen, less the search's fixed 500 ms pause.
#
#   bench/duplicates.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#   RUNS=500 bench/duplicates.sh         (runs of each in process, default 200; WAITS=N, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${1:-build/bench}"
users="${USERS:-32767}"
. bench/setup.sh
cmake --build "$build" --target tb_bench_duplicates >/dev/null

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build/tb_bench_duplicates" "$work" "${RUNS:-200}" || status=$?
cd "$work"
for key in F4 F5 F6; do
  echo "$key: process start to the first pair (less the 500 ms pause), ${WAITS:-5} runs:"
  python3 "$root/bench/duplicates_pty.py" --key "$key" "${WAITS:-5}" "$tbusers" | sed -n '1p;$p' | sed 's/^/  /'
done
exit "$status"
