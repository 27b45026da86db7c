#!/usr/bin/env bash
# scripts/layers on small trees of its own: a tree whose upper folder uses a
# lower one passes, and each fault it must find fails it with its own
# message: an include that goes up, a call that goes up without any include,
# a circle of calls between two files of one folder, a folder outside the
# layers.
set -euo pipefail
src=${NCLNK_SOURCE_DIR:?NCLNK_SOURCE_DIR must name the source directory}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A tree of the sources given as "path:text" pairs, built the way CMake lays
# out its objects.
tree() {
  local root=$1
  shift
  rm -rf "$root"
  mkdir -p "$root/scripts"
  cp "$src/scripts/layers" "$root/scripts/"
  for pair in "$@"; do
    local path=${pair%%:*}
    mkdir -p "$root/$(dirname "$path")"
    printf '%b\n' "${pair#*:}" >"$root/$path"
  done
  (cd "$root" && for f in */*.cpp; do
    [ "${f%%/*}" = scripts ] && continue
    mkdir -p "build/CMakeFiles/t.dir/$(dirname "$f")"
    c++ -c -I. "$f" -o "build/CMakeFiles/t.dir/$f.o"
  done)
}

# run NAME STATUS TEXT: the checker's status is STATUS and its output holds TEXT.
run() {
  local status=0
  python3 "$tmp/t/scripts/layers" "$tmp/t/build" >"$tmp/out" 2>&1 || status=$?
  [ "$status" = "$2" ] || fail "$1: status $status, not $2: $(cat "$tmp/out")"
  grep -qF -- "$3" "$tmp/out" || fail "$1: no \"$3\" in: $(cat "$tmp/out")"
}

base=("link/b.h:int b();" "link/b.cpp:#include \"link/b.h\"\nint b() { return 1; }"
  "shell/a.h:int a();" "shell/a.cpp:#include \"link/b.h\"\n#include \"shell/a.h\"\nint a() { return b(); }")

tree "$tmp/t" "${base[@]}"
run clean 0 "shell     -> link (1 incl, 1 calls)"

tree "$tmp/t" "${base[@]}" "link/c.cpp:#include \"shell/a.h\"\nint c() { return 2; }"
run "upward include" 1 "upward include link/ -> shell/: link/c.cpp"

tree "$tmp/t" "${base[@]}" "link/d.cpp:int a();\nint d() { return a(); }"
run "upward call" 1 "upward call link/d.cpp -> shell/a.cpp"

tree "$tmp/t" "${base[@]}" "link/e.cpp:int f(int);\nint e(int n) { return n ? f(n - 1) : 0; }" \
  "link/f.cpp:int e(int);\nint f(int n) { return n ? e(n - 1) : 1; }"
run circle 1 "circle of calls between files: link/e.cpp link/f.cpp"

tree "$tmp/t" "${base[@]}" "extra/g.cpp:int g() { return 3; }"
run "unknown folder" 1 "folder extra/ has no place in the layers"

echo "PASS: the layer checker passes a sound tree and names each fault"
