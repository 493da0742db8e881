#!/usr/bin/env bash
# The three scheduled jobs on a 32,767-record TBUSERS.DAT against the raw cost of reading the
# same file (cat > /dev/null), whole process, median of several runs; prints the ratios.
#
#   bench/jobs.sh [BUILD_DIR]      (default build/bench, configured and built when missing)
#
# Every subscription is set to a date 0 to 299 days before today, so each job works out the
# age of every record but no user is due a notice (/N 30) or expired (/C): the measured runs
# are the nightly event's usual case. Each job and cat are taken in turn (ABBA, median of the
# pair ratios and their range), on a TBUSERS.DAT in the page cache and on one written just
# before each run (bench/median_table.sh; hyperfine).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/median_table.sh
source bench/subscriptions.sh
build="${1:-build/bench}"
users=32767
runs="${RUNS:-30}"

. bench/setup.sh
mkdir "$work/display"

# Fresh subscriptions for everyone, as DOS packed date-times at midnight.
subscription_ages "$work/TBUSERS.DAT" '$i % 300'

cd "$work"
printf 'TBUSERS.DAT: %s bytes, %s records\n' "$(stat -c %s TBUSERS.DAT)" "$users"

# A check that the measured runs are the intended ones: nobody due, nobody expired.
"$tbusers" /N 30 display/ | grep -q "Creating subscription" && { echo "a user is due"; exit 1; }
"$tbusers" /C 5 | grep -q "Changing security" && { echo "a user expired"; exit 1; }
: > TBUSERS.CHG
cp TBUSERS.DAT master.dat
fresh="cp -f master.dat TBUSERS.DAT"

names=(cat /S /N /C)
commands=("cat TBUSERS.DAT" "$tbusers /S bulletin" "$tbusers /N 30 display/" "$tbusers /C 5")

measure_all
awk -v s="${ratio[/S]}" -v n="${ratio[/N]}" -v c="${ratio[/C]}" \
  'BEGIN { if (s > 2 || n > 2 || c > 2) { print "slower than 2x cat"; exit 1 } }'
