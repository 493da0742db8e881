#!/usr/bin/env bash
# The notices job when many users are due: 32,767 records, every 8th user's subscription
# running out within the window, so /N 30 writes 8,192 notice files into one directory
# (replacing those of the run before). Whole process, median of several runs.
#
#   bench/notices.sh [BUILD_DIR]    (default build/bench, configured and built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/median_table.sh
source bench/subscriptions.sh
build="${1:-build/bench}"
users=32767
runs="${RUNS:-20}"

. bench/setup.sh
mkdir "$work/display"

# Every 8th user subscribed 350 days ago (due), the others 100 days ago.
subscription_ages "$work/TBUSERS.DAT" '$i % 8 == 0 ? 350 : 100'

cd "$work"
"$tbusers" /N 30 display/ > /dev/null
printf 'notice files: %s\n' "$(ls display | wc -l)"

cp TBUSERS.DAT master.dat
fresh="cp -f master.dat TBUSERS.DAT"

names=(cat /N)
commands=("cat TBUSERS.DAT" "$tbusers /N 30 display/")
measure_all
