#!/usr/bin/env bash
# The notices job when its files are new: 16,000 records, every 8th user due (2,000 users,
# 4,000 notice files), written into an empty directory and over notices of another text, so
# that every file is written, flushed and renamed (a notice that holds its text already is
# left alone and costs nothing). Whole process, /usr/bin/time, median of several runs, with
# the load average, for one build or two taken in turn (ABBA: the order turns each round).
#
#   bench/new_notices.sh [TBUSERS [OTHER_TBUSERS]]   (default: build/bench's, built when missing)
#   USERS=1000000 RUNS=4 MODES=new bench/new_notices.sh A B   (a million records, 125,000 due)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/subscriptions.sh
build=build/bench
users="${USERS:-16000}"
runs="${RUNS:-7}"
notices=$(( (users + 7) / 8 * 2 ))

. bench/setup.sh
binaries=("${1:-$tbusers}")
[ $# -ge 2 ] && binaries+=("$2")
subscription_ages "$work/TBUSERS.DAT" '$i % 8 == 0 ? 350 : 100'
cd "$work"

# Seconds of one run of binary $1 into display/, made as $2 says (empty, or older notices).
one_run() {
  rm -rf display && mkdir display
  if [ "$2" = over ]; then
    "$1" /N 30 display/ > /dev/null
    for f in display/*; do printf 'an older notice\r\n' > "$f"; done
  fi
  sync
  /usr/bin/time -f %e -o time.txt "$1" /N 30 display/ > /dev/null
  [ "$(ls display | wc -l)" -eq "$notices" ] || { echo "not $notices notice files"; exit 1; }
  cat time.txt
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average: $(uptime | sed 's/.*load average: //')"
for mode in ${MODES:-new over}; do
  declare -A times=()
  for ((r = 0; r < runs; r++)); do
    order=("${binaries[@]}")
    if ((r % 2 == 1 && ${#binaries[@]} == 2)); then order=("${binaries[1]}" "${binaries[0]}"); fi
    for b in "${order[@]}"; do times[$b]+="$(one_run "$b" "$mode") "; done
  done
  for b in "${binaries[@]}"; do
    printf '%-4s %s: median %s s of %s runs (%s)\n' "$mode" "$b" \
      "$(tr ' ' '\n' <<< "${times[$b]}" | grep . | median)" "$runs" "${times[$b]% }"
  done
  unset times
done
echo "load average: $(uptime | sed 's/.*load average: //')"
