# Sourced by the benchmarks: builds tbusers and tb_make_demo in $build (a Release build,
# configured when missing), sets $tbusers, and makes $work, a temporary directory (removed
# on exit) holding the three data files of $users demo users (seed 7).
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTB_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target tbusers tb_make_demo >/dev/null
tbusers="$(cd "$build" && pwd)/tbusers"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tb_make_demo" --users "$users" --seed 7 "$work" >/dev/null
