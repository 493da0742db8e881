#!/usr/bin/env bash
# The sorted listing to disk on a 32,767-record TBUSERS.DAT against writing the same bytes
# with cat, in the same run; prints both medians and the ratio.
#
#   bench/listing.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#
# The listing is timed as the sysop sees it: tbusers runs in a pseudo-terminal
# (bench/listing_pty.py), Alt+F1 and Y are typed, and the time runs from the D key to
# "Created TBUSERS.TXT" on the screen (the old TBUSERS.TXT is deleted in that time, as the
# function does). The reference is `cat TBUSERS.TXT > copy.txt` of the listing just written
# (hyperfine, shell start-up subtracted; the shell's clock when hyperfine is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${1:-build/bench}"
users=32767
runs="${RUNS:-15}"

. bench/setup.sh
cd "$work"

median() { sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'; }

# A first listing makes the TBUSERS.TXT that cat copies and that each timed run replaces.
python3 "$root/bench/listing_pty.py" "$tbusers" 1 >/dev/null
printf 'TBUSERS.DAT: %s records; TBUSERS.TXT: %s bytes\n' "$users" "$(stat -c %s TBUSERS.TXT)"

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 5 --runs "$runs" --export-csv h.csv 'cat TBUSERS.TXT > copy.txt' >/dev/null 2>&1
  cat_ms="$(awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' h.csv)"
else
  cat_ms="$(for _ in $(seq "$runs"); do
    start=$(date +%s%N); cat TBUSERS.TXT > copy.txt; end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))"
  done | median | awk '{ printf "%.3f", $1 / 1000 }')"
fi
listing_ms="$(python3 "$root/bench/listing_pty.py" "$tbusers" "$runs" | median)"

ratio="$(awk -v a="$listing_ms" -v b="$cat_ms" 'BEGIN { printf "%.2f", a / b }')"
printf '%-28s %10s %8s\n' operation median_ms ratio
printf '%-28s %10s %8s\n' "cat TBUSERS.TXT > copy.txt" "$cat_ms" 1.00
printf '%-28s %10s %8s\n' "listing to disk (D..Created)" "$listing_ms" "$ratio"
awk -v r="$ratio" 'BEGIN { if (r > 3) { print "slower than 3x cat"; exit 1 } }'
