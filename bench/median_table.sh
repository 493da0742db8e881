# Sourced by the benchmark scripts: each command against a reference, the two measured in turn
# in ABBA order (reference, command, command, reference, reference, ...), so that a change of
# the machine's load or of the caches falls on both alike, and on input files that sat in the
# page cache as well as on input files written just before each run. Prints per command the
# two medians and the median of the pair ratios with their range. Needs hyperfine (Debian;
# scripts/install-deps installs it).
#
# The script sets: runs (runs per measurement), work (a scratch directory), names and commands
# (the first one is the reference), and optionally pairs (default $PAIRS, else 6) and fresh: a command that
# writes the input files anew, run before every run of the "written" rows (without it there
# are only "cache" rows). Afterwards median[name] holds each command's median in milliseconds
# and ratio[name] its median pair ratio, both from the page-cache rows.

command -v hyperfine >/dev/null || { echo "hyperfine is needed (scripts/install-deps)" >&2; exit 2; }
pairs="${pairs:-${PAIRS:-6}}"

# hf_ms COMMAND [PREPARE]: the median wall time in milliseconds of $runs runs of COMMAND
# (hyperfine -N, after $warmup warm-up runs, default 1), PREPARE run before each run when given.
hf_ms() {
  local args=(-N --warmup "${warmup:-1}" --runs "$runs" --export-csv "$work/h.csv" -n m)
  if [ -n "${2:-}" ]; then args+=(--prepare "$2"); fi
  # A command whose exit code reports findings (tbusers --check) sets ignore_failure=yes.
  if [ "${ignore_failure:-}" = yes ]; then args+=(--ignore-failure); fi
  hyperfine "${args[@]}" "$1" >/dev/null 2>&1 || { echo "hyperfine failed: $1" >&2; return 1; }
  awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' "$work/h.csv"
}

# The median of numbers, one a line.
median_of() {
  sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) printf "%.3f", a[(NR + 1) / 2]; else printf "%.3f", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

# abba A B: runs the measurements A and B (shell commands that print one time in milliseconds)
# $pairs times each, in the order A B B A A B ...; sets abba_a and abba_b (their medians),
# abba_ratio (the median of the pair ratios B / A), abba_lo and abba_hi (their range).
abba() {
  local i x y
  local as=() bs=() rs=()
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      x="$(eval "$1")" && y="$(eval "$2")" || return 1
    else
      y="$(eval "$2")" && x="$(eval "$1")" || return 1
    fi
    as+=("$x")
    bs+=("$y")
    rs+=("$(awk -v a="$x" -v b="$y" 'BEGIN { printf "%.4f", b / a }')")
  done
  abba_a="$(printf '%s\n' "${as[@]}" | median_of)"
  abba_b="$(printf '%s\n' "${bs[@]}" | median_of)"
  abba_ratio="$(printf '%s\n' "${rs[@]}" | median_of | awk '{ printf "%.2f", $1 }')"
  read -r abba_lo abba_hi < <(printf '%s\n' "${rs[@]}" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f %.2f\n", lo, hi }')
}

abba_header() { printf '%-10s %-7s %10s %10s %7s %11s\n' command files ref_ms ms ratio range; }
# abba_row NAME FILES: one line of the table from the last abba.
abba_row() { printf '%-10s %-7s %10s %10s %7s %11s\n' "$1" "$2" "$abba_a" "$abba_b" "$abba_ratio" "$abba_lo-$abba_hi"; }

# The measurement of command i, on files in the page cache or written just before each run.
measure_command() {
  if [ "$2" = written ]; then hf_ms "${commands[$1]}" "$fresh"; else hf_ms "${commands[$1]}"; fi
}

declare -gA median ratio
measure_all() {
  local i mode
  local modes=(cache)
  if [ -n "${fresh:-}" ]; then modes+=(written); fi
  echo "reference: ${names[0]}; $pairs pairs of $runs runs each, ABBA; load: $(cut -d' ' -f1-3 /proc/loadavg)"
  abba_header
  for mode in "${modes[@]}"; do
    for i in "${!names[@]}"; do
      [ "$i" -eq 0 ] && continue
      abba "measure_command 0 $mode" "measure_command $i $mode" || exit 1
      abba_row "${names[$i]}" "$mode"
      if [ "$mode" = cache ]; then
        median[${names[$i]}]="$abba_b"
        median[${names[0]}]="$abba_a"
        ratio[${names[$i]}]="$abba_ratio"
      fi
    done
  done
}
