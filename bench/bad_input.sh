#!/usr/bin/env bash
# The listing and the duplicate walk on bad input at scale: 1,000,000 users (USERS) whose names
# are all alike, whose passwords are all alike (about 5 x 10^11 pairs), or whose names are all
# empty, beside the same demo file unchanged. For each file it prints: the listing (D to
# "Created TBUSERS.TXT") and its maximum RSS; how soon Esc and Q stop it while it sorts and
# while it writes (bench/esc_pty.py); the time the sysop waits for the first pair of F4
# (process start to the pair's window, less the fixed 500 ms pause; bench/duplicates_pty.py)
# and that process's maximum RSS; and the in-process walk of the first 1,000,000 pairs
# (tb_bench_duplicates), so that the cost per pair shows.
#
#   bench/bad_input.sh [BUILD_DIR]     USERS=300000 bench/bad_input.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${1:-build/bench}"
users="${USERS:-1000000}"

. bench/setup.sh
cmake --build "$build" --target tb_bench_duplicates >/dev/null
bin="$(cd "$build" && pwd)"

# patch DIR WHAT: every record's name (in TBUSERS.DAT, .PTR and .MSG) or password set to TEXT.
patch_files() {
  perl -e '
    use strict;
    my ($dir, $what, $text) = @ARGV;
    my $field = pack("C", length $text) . $text;
    my @files = $what eq "name" ? (["TBUSERS.DAT", 315, 0, 30], ["TBUSERS.PTR", 31, 0, 30], ["TBUSERS.MSG", 256, 0, 30])
                                : (["TBUSERS.DAT", 315, 62, 14]);
    for my $f (@files) {
      my ($name, $size, $offset, $width) = @$f;
      open(my $fh, "+<:raw", "$dir/$name") or die "$name: $!";
      local $/; my $data = <$fh>;
      my $bytes = $field . ("\0" x ($width - length $text));
      for my $i (0 .. int(length($data) / $size) - 1) { substr($data, $i * $size + $offset, $width + 1) = $bytes; }
      seek($fh, 0, 0); print $fh $data; close($fh) or die "$name: $!";
    }
  ' "$1" "$2" "$3"
}

declare -A what=([demo]="" [names-alike]="name JOHN SMITH" [passwords-alike]="password SECRET" [names-empty]="name ")
echo "users: $users; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %10s %8s %8s %8s %8s %8s %10s %8s %10s %10s\n' file listing_ms rss_MB esc_sort q_sort esc_write q_write f4_wait_ms rss_MB first_ms 1M_pairs_ms
for name in demo names-alike passwords-alike names-empty; do
  dir="$work/$name"
  mkdir "$dir"
  cp "$work"/TBUSERS.DAT "$work"/TBUSERS.PTR "$work"/TBUSERS.MSG "$dir/"
  if [ -n "${what[$name]}" ]; then
    read -r field text <<<"${what[$name]}"
    patch_files "$dir" "$field" "${text:-}"
  fi
  cd "$dir"
  listing="$(python3 "$root/bench/listing_pty.py" 1 /usr/bin/time -f %M -o rss "$tbusers")"
  listing_rss="$(awk 'END { printf "%.1f", $1 / 1024 }' rss)"
  stops=()
  for stage in sort write; do
    for key in esc q; do
      rm -f TBUSERS.TXT
      delay=$([ "$stage" = sort ] && echo 0 || echo 10)
      if [ "$key" = q ]; then
        stops+=("$(python3 "$root/bench/esc_pty.py" --key q "$stage" "$delay" "$tbusers")")
      else
        stops+=("$(python3 "$root/bench/esc_pty.py" "$stage" "$delay" "$tbusers")")
      fi
    done
  done
  wait_ms="$(python3 "$root/bench/duplicates_pty.py" 1 /usr/bin/time -f %M -o rss "$tbusers" | awk 'NR == 2 { print $3 }')"
  dup_rss="$(awk 'END { printf "%.1f", $1 / 1024 }' rss)"
  read -r walk first <<<"$("$bin/tb_bench_duplicates" . 3 1000000 | awk '$1 == "password" { print $3, $8 }')"
  printf '%-16s %10s %8s %8s %8s %8s %8s %10s %8s %10s %10s\n' "$name" "$listing" "$listing_rss" \
    "${stops[0]}" "${stops[1]}" "${stops[2]}" "${stops[3]}" "$wait_ms" "$dup_rss" "$first" "$walk"
  cd "$root"
  rm -rf "$dir"
done
