#!/usr/bin/env bash
# tb2pcb on the listing of 32,767 users against the raw cost of copying the same listing into
# a file with cat, whole process through the same shell, median of several runs; prints the
# ratio and exits non-zero above 1.5 x (the target: a whole conversion, flushed, against a copy).
#
#   bench/tb2pcb.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#   RUNS=50 bench/tb2pcb.sh          (more runs per command; default 30)
#
# The listing is made from a 32,767-record TBUSERS.DAT of tb_make_demo, every entry as the
# sorted listing writes it (tb_bench_listing). tb2pcb's screen goes to /dev/null, so it writes
# its plain lines, as from a script. The two are taken in turn (ABBA, median of the pair ratios
# and their range), on a listing in the page cache and on one written just before each run
# (bench/median_table.sh; hyperfine).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/median_table.sh
build="${1:-build/bench}"
users=32767
runs="${RUNS:-30}"

. bench/setup.sh
cmake --build "$build" --target tb2pcb tb_bench_listing >/dev/null
tb2pcb="$(cd "$build" && pwd)/tb2pcb"
"$build/tb_bench_listing" "$work"
cd "$work"
# A check that the measured run converts every user.
"$tb2pcb" TBUSERS.TXT USERS >/dev/null
[ "$(stat -c %s USERS)" -eq $((users * 400)) ] || { echo "USERS is not $users records"; exit 1; }
printf 'TBUSERS.TXT: %s bytes, %s entries; USERS: %s bytes\n' \
  "$(stat -c %s TBUSERS.TXT)" "$users" "$(stat -c %s USERS)"

cp TBUSERS.TXT master.txt
fresh="cp -f master.txt TBUSERS.TXT"

names=(cat tb2pcb)
commands=("sh -c 'cat TBUSERS.TXT > copy.txt'" "sh -c '$tb2pcb TBUSERS.TXT USERS > /dev/null'")

measure_all
awk -v r="${ratio[tb2pcb]}" 'BEGIN { if (r > 1.5) { print "slower than 1.5 x cat: misses its target"; exit 1 } }'
