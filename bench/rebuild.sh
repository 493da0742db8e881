#!/usr/bin/env bash
# The start-up rebuilds of TBUSERS.PTR and TBUSERS.MSG (the console form, dots included) for a
# 32,767-record TBUSERS.DAT against copying files of the same sizes with cp and flushing the
# copies with sync (the rebuilds flush theirs too), whole process, median of several runs;
# prints the ratio and, when strace is installed, the system calls of one rebuild.
#
#   bench/rebuild.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#
# Uses hyperfine when installed, else the shell's clock. Exits non-zero above 2x.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
users=32767
runs="${RUNS:-20}"

. bench/setup.sh
cmake --build "$build" --target tb_bench_rebuild >/dev/null
rebuild="$(cd "$build" && pwd)/tb_bench_rebuild"
mkdir "$work/data"
mv "$work"/TBUSERS.* "$work/data/"
cd "$work"
"$rebuild" data
printf 'TBUSERS.DAT: %s bytes; rebuilt TBUSERS.PTR: %s bytes, TBUSERS.MSG: %s bytes\n' \
  "$(stat -c %s data/TBUSERS.DAT)" "$(stat -c %s data/TBUSERS.PTR)" "$(stat -c %s data/TBUSERS.MSG)"

names=(copy rebuild)
commands=("sh -c 'cp data/TBUSERS.PTR ptr.copy && cp data/TBUSERS.MSG msg.copy && sync ptr.copy msg.copy'"
          "$rebuild data")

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
printf '%-8s %10s %8s\n' what median_ms ratio
for name in "${names[@]}"; do
  ratio="$(awk -v a="${median[$name]}" -v b="${median[copy]}" 'BEGIN { printf "%.2f", a / b }')"
  printf '%-8s %10s %8s\n' "$name" "${median[$name]}" "$ratio"
done
if command -v strace >/dev/null; then
  echo "system calls of one rebuild (writes, reads, syncs):"
  strace -f -c -e trace=write,pwrite64,pread64,read,fsync "$rebuild" data 2>&1 >/dev/null |
    awk '$NF ~ /^(write|pwrite64|pread64|read|fsync)$/ { printf "  %-9s %s\n", $NF, $4 }'
fi
awk -v r="${median[rebuild]}" -v c="${median[copy]}" 'BEGIN { if (r > 2 * c) { print "rebuild slower than 2x cp+sync"; exit 1 } }'
