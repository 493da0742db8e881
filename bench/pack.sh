#!/usr/bin/env bash
# The pack (F3, purge declined, nothing to purge) of a 32,767-record TBUSERS.DAT and its
# TBUSERS.MSG against copying the same two files with cp and flushing the copies with sync
# (the same durability on both sides), whole process, median of several runs; prints the ratio.
#
#   bench/pack.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#
# Uses hyperfine when installed, else the shell's clock. Exits non-zero above 2x.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
users=32767
runs="${RUNS:-20}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTB_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target tb_bench_pack tb_make_demo >/dev/null
pack="$(cd "$build" && pwd)/tb_bench_pack"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
"$build/tb_make_demo" --users "$users" --seed 7 "$work/data" >/dev/null
# Nobody marked for deletion (byte 268 of each record), so every run packs to the same files.
perl -e '
  use strict;
  my ($path, $size) = ($ARGV[0], 315);
  open(my $fh, "+<:raw", $path) or die "$path: $!";
  local $/; my $data = <$fh>;
  for my $i (0 .. int(length($data) / $size) - 1) { substr($data, $i * $size + 268, 1) = "\0"; }
  seek($fh, 0, 0); print $fh $data; close($fh);
' "$work/data/TBUSERS.DAT"
cd "$work"
printf 'TBUSERS.DAT: %s bytes, TBUSERS.MSG: %s bytes, %s records\n' \
  "$(stat -c %s data/TBUSERS.DAT)" "$(stat -c %s data/TBUSERS.MSG)" "$users"
"$pack" data  # a check that nothing is purged (it exits non-zero otherwise)

names=(copy pack)
commands=("sh -c 'cp data/TBUSERS.DAT dat.copy && cp data/TBUSERS.MSG msg.copy && sync dat.copy msg.copy'"
          "$pack data")

median_ms() {  # the median wall time of a command, in milliseconds
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 3 --runs "$runs" --export-csv "$work/h.csv" "$1" >/dev/null 2>&1
    awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' "$work/h.csv"
  else
    local times=() start end
    for _ in $(seq "$runs"); do
      start=$(date +%s%N)
      eval "$1" >/dev/null
      end=$(date +%s%N)
      times+=("$(( (end - start) / 1000 ))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] / 1000 }'
  fi
}

declare -A median
for i in "${!names[@]}"; do
  median[${names[$i]}]="$(median_ms "${commands[$i]}")"
done
printf '%-5s %10s %8s\n' what median_ms ratio
for name in "${names[@]}"; do
  ratio="$(awk -v a="${median[$name]}" -v b="${median[copy]}" 'BEGIN { printf "%.2f", a / b }')"
  printf '%-5s %10s %8s\n' "$name" "${median[$name]}" "$ratio"
done
awk -v p="${median[pack]}" -v c="${median[copy]}" 'BEGIN { if (p > 2 * c) { print "pack slower than 2x cp+sync"; exit 1 } }'
