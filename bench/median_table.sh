# Sourced by the benchmark scripts: the median wall time of whole commands and their ratios to
# a reference measured in the same run. Uses hyperfine when installed, else the shell's clock.
# The script sets: runs, work (a scratch directory), names and commands (the first one is the
# reference), and optionally warmup (default 5).

median_ms() {  # the median wall time of a command, in milliseconds
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup "${warmup:-5}" --runs "$runs" --export-csv "$work/h.csv" "$1" >/dev/null 2>&1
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

# Measures every command into median[name] and prints each median with its ratio to the first.
declare -gA median
measure_all() {
  local i name ratio
  for i in "${!names[@]}"; do
    median[${names[$i]}]="$(median_ms "${commands[$i]}")"
  done
  printf '%-7s %10s %8s\n' command median_ms ratio
  for name in "${names[@]}"; do
    ratio="$(awk -v a="${median[$name]}" -v b="${median[${names[0]}]}" 'BEGIN { printf "%.2f", a / b }')"
    printf '%-7s %10s %8s\n' "$name" "${median[$name]}" "$ratio"
  done
}
