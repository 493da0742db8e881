#!/usr/bin/env bash
# The whole-file operations at 32,767, 100,000, 300,000 and 1,000,000 users, each against the
# raw cost of the same I/O (ABBA, bench/median_table.sh), so that a step that grows faster than
# the file shows at once. For each size and operation it prints the median time, the time per
# record, its growth against the first size (1.00 is linear), the median pair ratio to the
# reference with its range, and the maximum resident set size of one run (/usr/bin/time).
#
#   bench/scale.sh [BUILD_DIR]                 (default build/bench, configured when missing)
#   SIZES="32767 100000" OPS="listing tb2pcb" RUNS=1 PAIRS=4 bench/scale.sh
#   SCALE_DATA=/var/tmp/tb-scale bench/scale.sh   (keeps the generated files for the next run)
#   FILES="cache written" bench/scale.sh        (also with the inputs written before each run)
#
# Operations (OPS): listing (D to "Created TBUSERS.TXT" in a pseudo-terminal, against cat of
# the listing into a file), pack (purge declined, nothing to purge; cp + sync of DAT and MSG),
# rebuild (TBUSERS.PTR and .MSG; cp + sync of files of their sizes), /S /N /C (nobody due or
# expired; cat DAT), check (cat DAT PTR MSG), csv json (the export; cat DAT), tb2pcb (on the
# listing; cat of the listing into a file), dup (the duplicate walk of passwords in one process,
# against reading the file once in the same process, DUP_RUNS pairs: tb_bench_duplicates),
# dupreport (tbusers --duplicates passwords; cat DAT).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${1:-build/bench}"
sizes="${SIZES:-32767 100000 300000 1000000}"
ops="${OPS:-listing pack rebuild /S /N /C check csv json tb2pcb dup dupreport}"
files="${FILES:-cache}"
runs="${RUNS:-1}"
pairs="${PAIRS:-4}"
warmup="${WARMUP:-0}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTB_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target tbusers tb2pcb tb_make_demo tb_bench_pack tb_bench_rebuild tb_bench_duplicates >/dev/null
bin="$(cd "$build" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="${SCALE_DATA:-$work/data}"
mkdir -p "$data"
source bench/median_table.sh

# The files of n users: demo users (seed 7) with no deletion marks (every pack then writes the
# same files) and subscriptions taken out 0 to 299 days ago (nobody due a notice or expired),
# the listing of them, and a copy of each file for the "written" rows.
make_files() {
  local n=$1 dir=$2
  mkdir -p "$dir/display"
  "$bin/tb_make_demo" --users "$n" --seed 7 "$dir" >/dev/null
  perl -e '
    use strict;
    my ($path, $size) = ($ARGV[0], 315);
    open(my $fh, "+<:raw", $path) or die "$path: $!";
    my $count = int((-s $fh) / $size);
    for my $i (0 .. $count - 1) {
      my @t = localtime(time - ($i % 300) * 86400);
      my $date = (($t[5] + 1900 - 1980) << 9) | (($t[4] + 1) << 5) | $t[3];
      seek($fh, $i * $size + 152, 0); print $fh pack("V", $date << 16);
      seek($fh, $i * $size + 268, 0); print $fh "\0";
    }
    close($fh) or die "$path: $!";
  ' "$dir/TBUSERS.DAT"
  (cd "$dir" && python3 "$root/bench/listing_pty.py" 1 "$bin/tbusers" >/dev/null)
  mkdir -p "$dir/master"
  cp "$dir"/TBUSERS.DAT "$dir"/TBUSERS.PTR "$dir"/TBUSERS.MSG "$dir"/TBUSERS.TXT "$dir/master/"
}

# The reference and the operation as measurements (commands that print milliseconds), the
# files each reads, and the command whose maximum RSS is taken.
setup_op() {
  local op=$1
  ref_files="TBUSERS.DAT"
  ignore_failure=no
  case "$op" in
    listing)
      ref="sh -c 'cat TBUSERS.TXT > copy.txt'"; ref_files="TBUSERS.TXT"
      op_files="TBUSERS.DAT TBUSERS.PTR"; rss_cmd="listing" ;;
    pack)
      ref="sh -c 'cp TBUSERS.DAT dat.copy && cp TBUSERS.MSG msg.copy && sync dat.copy msg.copy'"
      ref_files="TBUSERS.DAT TBUSERS.MSG"; op_cmd="$bin/tb_bench_pack ."; op_files="$ref_files" ;;
    rebuild)
      ref="sh -c 'cp TBUSERS.PTR ptr.copy && cp TBUSERS.MSG msg.copy && sync ptr.copy msg.copy'"
      ref_files="TBUSERS.PTR TBUSERS.MSG"; op_cmd="$bin/tb_bench_rebuild ."; op_files="TBUSERS.DAT" ;;
    /S) ref="cat TBUSERS.DAT"; op_cmd="$bin/tbusers /S bulletin"; op_files="TBUSERS.DAT" ;;
    /N) ref="cat TBUSERS.DAT"; op_cmd="$bin/tbusers /N 30 display/"; op_files="TBUSERS.DAT" ;;
    /C) ref="cat TBUSERS.DAT"; op_cmd="$bin/tbusers /C 5"; op_files="TBUSERS.DAT" ;;
    check)
      ref="cat TBUSERS.DAT TBUSERS.PTR TBUSERS.MSG"; ref_files="TBUSERS.DAT TBUSERS.PTR TBUSERS.MSG"
      op_cmd="$bin/tbusers --check"; op_files="$ref_files"; ignore_failure=yes ;;
    csv) ref="cat TBUSERS.DAT"; op_cmd="$bin/tbusers --export csv"; op_files="TBUSERS.DAT" ;;
    json) ref="cat TBUSERS.DAT"; op_cmd="$bin/tbusers --export json"; op_files="TBUSERS.DAT" ;;
    tb2pcb)
      ref="sh -c 'cat TBUSERS.TXT > copy.txt'"; ref_files="TBUSERS.TXT"
      op_cmd="$bin/tb2pcb TBUSERS.TXT USERS"; op_files="TBUSERS.TXT" ;;
    dup) op_files="TBUSERS.DAT" ;;
    dupreport) ref="cat TBUSERS.DAT"; op_cmd="$bin/tbusers --duplicates passwords"; op_files="TBUSERS.DAT" ;;
    *) echo "unknown operation $op" >&2; exit 2 ;;
  esac
  [ "$op" = listing ] || [ "$op" = dup ] || rss_cmd="$op_cmd"
}

# "cp -f master/A master/B ." for the files of a side, for the "written" rows.
rewrite() { local f list=""; for f in $1; do list+=" master/$f"; done; echo "cp -f$list ."; }

ref_ms() { if [ "$1" = written ]; then hf_ms "$ref" "$(rewrite "$ref_files")"; else hf_ms "$ref"; fi; }
op_ms() {
  case "$op" in
    listing)
      if [ "$1" = written ]; then
        python3 "$root/bench/listing_pty.py" --median --prepare "$(rewrite "$op_files")" "$runs" "$bin/tbusers"
      else
        python3 "$root/bench/listing_pty.py" --median "$runs" "$bin/tbusers"
      fi ;;
    *) if [ "$1" = written ]; then hf_ms "$op_cmd" "$(rewrite "$op_files")"; else hf_ms "$op_cmd"; fi ;;
  esac
}

max_rss_mb() {
  if [ "$op" = listing ]; then
    python3 "$root/bench/listing_pty.py" 1 /usr/bin/time -f %M -o "$work/rss" "$bin/tbusers" >/dev/null
  elif [ "$op" = dup ]; then
    /usr/bin/time -f %M -o "$work/rss" "$bin/tb_bench_duplicates" . 1 >/dev/null
  else
    eval "/usr/bin/time -f %M -o '$work/rss' $rss_cmd" >/dev/null 2>&1 </dev/null || true
  fi
  # The last line: /usr/bin/time puts a line about a non-zero exit status before it.
  awk 'END { printf "%.1f", $1 / 1024 }' "$work/rss"
}

declare -A first_us
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $pairs pairs of $runs runs (ABBA), warm-up $warmup"
printf '%-8s %-8s %-7s %10s %10s %8s %7s %7s %11s %8s\n' \
  users op files ref_ms ms us/rec growth ratio range rss_MB
for n in $sizes; do
  dir="$data/$n"
  [ -f "$dir/master/TBUSERS.TXT" ] || make_files "$n" "$dir"
  cd "$dir"
  for op in $ops; do
    setup_op "$op"
    rss="$(max_rss_mb)"
    for mode in $files; do
      if [ "$op" = dup ]; then
        # The walk against the read, alternated in one process; its password row.
        if [ "$mode" = written ]; then continue; fi
        read -r abba_a abba_b abba_ratio abba_lo abba_hi <<<"$("$bin/tb_bench_duplicates" . "${DUP_RUNS:-20}" |
          awk '$1 == "password" { print $2, $3, $4, $5, $6 }')"
      else
        abba "ref_ms $mode" "op_ms $mode" || exit 1
      fi
      us="$(awk -v ms="$abba_b" -v n="$n" 'BEGIN { printf "%.3f", ms * 1000 / n }')"
      key="$op/$mode"
      [ -n "${first_us[$key]:-}" ] || first_us[$key]="$us"
      growth="$(awk -v a="$us" -v b="${first_us[$key]}" 'BEGIN { printf "%.2f", a / b }')"
      printf '%-8s %-8s %-7s %10s %10s %8s %7s %7s %11s %8s\n' \
        "$n" "$op" "$mode" "$abba_a" "$abba_b" "$us" "$growth" "$abba_ratio" "$abba_lo-$abba_hi" "$rss"
    done
  done
  cd "$root"
done
