#!/usr/bin/env bash
# cmake --install into a temporary prefix puts the programs and the manual pages in place.
#   install_test.sh CMAKE BUILD_DIR EXPECT_TB2PCB(0|1)
set -euo pipefail
cmake="$1" build="$2" expect_tb2pcb="$3"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
failed=0
want() {  # want TEST PATH: the path must pass the test (-x, -f)
  if ! test "$1" "$prefix/$2"; then echo "missing: $2"; failed=1; fi
}
want -x bin/tbusers
want -f share/man/man1/tbusers.1
want -f share/man/man1/tb2pcb.1
if [ "$expect_tb2pcb" = 1 ]; then want -x bin/tb2pcb; fi
# The installed program is the one built: it answers as it does.
"$prefix/bin/tbusers" --version | grep -q '^tbusers ' || { echo "bin/tbusers does not run"; failed=1; }
[ "$failed" = 0 ] && echo "installed into $prefix"
exit "$failed"
