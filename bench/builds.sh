#!/usr/bin/env bash
# Two builds of the tools against each other on the same files: each whole-file operation of
# build A and of build B taken in turn (ABBA, bench/median_table.sh), so that a change that
# makes an operation slower shows as a ratio above 1.00 (B / A).
#
#   bench/builds.sh BUILD_A BUILD_B               (two Release build directories)
#   SIZES="32767 1000000" OPS="pack check" RUNS=3 PAIRS=6 bench/builds.sh A B
#   SCALE_DATA=/var/tmp/tb-scale bench/builds.sh A B   (the files bench/scale.sh keeps there)
#
# Each build needs tbusers, tb_bench_pack, tb_bench_rebuild and tb_bench_duplicates (built
# here when missing). The files are bench/scale.sh's: demo users with no deletion marks and
# nobody due a notice or expired, so every run of an operation does the same work. The
# operations are those of bench/scale.sh except tb2pcb (its own bench compares it with cat).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
[ $# -eq 2 ] || { echo "usage: bench/builds.sh BUILD_A BUILD_B" >&2; exit 2; }
a="$(cd "$1" && pwd)"
b="$(cd "$2" && pwd)"
sizes="${SIZES:-32767 1000000}"
ops="${OPS:-listing pack rebuild /S /N /C check csv json dup}"
runs="${RUNS:-3}"
pairs="${PAIRS:-6}"
for bin in "$a" "$b"; do
  cmake --build "$bin" --target tbusers tb_bench_pack tb_bench_rebuild tb_bench_duplicates >/dev/null
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="${SCALE_DATA:-$work/data}"
source bench/median_table.sh

# The measurement of one operation with the programs in $1, in milliseconds.
op_ms() {
  local bin=$1
  case "$op" in
    listing) python3 "$root/bench/listing_pty.py" --median "$runs" "$bin/tbusers" ;;
    pack) hf_ms "$bin/tb_bench_pack ." ;;
    rebuild) hf_ms "$bin/tb_bench_rebuild ." ;;
    /S) hf_ms "$bin/tbusers /S bulletin" ;;
    /N) hf_ms "$bin/tbusers /N 30 display/" ;;
    /C) hf_ms "$bin/tbusers /C 5" ;;
    check) hf_ms "$bin/tbusers --check" ;;
    csv) hf_ms "$bin/tbusers --export csv" ;;
    json) hf_ms "$bin/tbusers --export json" ;;
    # The walk of passwords in one process, the median of its own runs (the row is
    # "password" or "duplicates: password" by the build's age).
    # An older build's bench exits non-zero above its own target; the time is what counts here.
    dup) { "$bin/tb_bench_duplicates" . "$runs" || true; } | awk '/^password / { print $3 } /^duplicates: password / { print $3 }' ;;
    *) echo "unknown operation $op" >&2; exit 2 ;;
  esac
}

echo "A: $a"
echo "B: $b"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $pairs pairs of $runs runs (ABBA)"
printf '%-8s %-8s %10s %10s %7s %11s\n' users op A_ms B_ms B/A range
for n in $sizes; do
  dir="$data/$n"
  if [ ! -f "$dir/master/TBUSERS.TXT" ]; then
    SCALE_DATA="$data" SIZES="$n" OPS=check RUNS=1 PAIRS=1 bench/scale.sh "$b" >/dev/null
  fi
  cd "$dir"
  for op in $ops; do
    # A pack or a /C run leaves the files as it found them (nothing to purge, nobody to
    # change); the copy makes sure of it between the two builds.
    cp -f master/TBUSERS.DAT master/TBUSERS.PTR master/TBUSERS.MSG .
    ignore_failure=no
    [ "$op" = check ] && ignore_failure=yes
    abba "op_ms $a" "op_ms $b" || exit 1
    [ -n "$abba_a" ] && [ -n "$abba_b" ] || { echo "no time for $op" >&2; exit 1; }
    printf '%-8s %-8s %10s %10s %7s %11s\n' "$n" "$op" "$abba_a" "$abba_b" "$abba_ratio" "$abba_lo-$abba_hi"
  done
  cd "$root"
done
