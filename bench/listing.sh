#!/usr/bin/env bash
# The sorted listing to disk on a 32,767-record TBUSERS.DAT against writing the same bytes
# with cat, taken in turn (ABBA, median of the pair ratios and their range), on data files in
# the page cache and on data files written just before each run.
#
#   bench/listing.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#   USERS=1000000 RUNS=3 PAIRS=4 bench/listing.sh
#
# The listing is timed as the sysop sees it: tbusers runs in a pseudo-terminal
# (bench/listing_pty.py), Alt+F1 and Y are typed, and the time runs from the D key to
# "Created TBUSERS.TXT" on the screen (the old TBUSERS.TXT is deleted in that time, as the
# function does). The reference is `sh -c 'cat TBUSERS.TXT > copy.txt'` of the listing just
# written (hyperfine -N; the shell's start, about a millisecond, is in the reference). Exits
# non-zero when the listing takes more than 2.5x as long as cat.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${1:-build/bench}"
users="${USERS:-32767}"
runs="${RUNS:-5}"

. bench/setup.sh
source bench/median_table.sh
cd "$work"

# A first listing makes the TBUSERS.TXT that cat copies and that each timed run replaces.
python3 "$root/bench/listing_pty.py" 1 "$tbusers" >/dev/null
printf 'TBUSERS.DAT: %s records; TBUSERS.TXT: %s bytes\n' "$users" "$(stat -c %s TBUSERS.TXT)"
mkdir master
cp TBUSERS.DAT TBUSERS.PTR TBUSERS.TXT master/

cat_ms() { hf_ms "sh -c 'cat TBUSERS.TXT > copy.txt'" "${1:-}"; }
listing_ms() {
  if [ -n "${1:-}" ]; then
    python3 "$root/bench/listing_pty.py" --median --prepare "$1" "$runs" "$tbusers"
  else
    python3 "$root/bench/listing_pty.py" --median "$runs" "$tbusers"
  fi
}

echo "reference: cat TBUSERS.TXT > copy.txt; $pairs pairs of $runs runs each, ABBA; load: $(cut -d' ' -f1-3 /proc/loadavg)"
abba_header
abba cat_ms listing_ms
abba_row listing cache
cached="$abba_ratio"
abba "cat_ms 'cp -f master/TBUSERS.TXT TBUSERS.TXT'" "listing_ms 'cp -f master/TBUSERS.DAT master/TBUSERS.PTR .'"
abba_row listing written
awk -v r="$cached" 'BEGIN { if (r > 2.5) { print "slower than 2.5x cat"; exit 1 } }'
