#!/usr/bin/env bash
# The manual pages render at 80 columns without a single warning of man or troff.
#   man_render_test.sh PAGE...
set -uo pipefail
command -v man >/dev/null || { echo "man is not installed"; exit 77; }
failed=0
for page in "$@"; do
  warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  text="$(MANWIDTH=80 man -l "$page" 2>/dev/null)"
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    failed=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$text" || { echo "$page: no $section section"; failed=1; }
  done
done
exit "$failed"
