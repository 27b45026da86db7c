#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: both programs and their manual pages
# land there, the installed programs run, and each manual page keeps step with
# its program's --help (every option and variable --help lists is documented,
# every option the page describes is one --help knows). With cpack and
# dpkg-deb at hand, the Debian package is built too and its control data and
# contents checked.
set -euo pipefail
src="$NCLNK_SOURCE_DIR"
bin="$NCLNK_BINARY_DIR"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix="$tmp/prefix"
cmake --install "$bin" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$tmp/install.log")"

for p in nclnk nclnk-sim; do
  [ -x "$prefix/bin/$p" ] || fail "$p is not installed in bin/"
  page="$prefix/share/man/man1/$p.1"
  [ -f "$page" ] || fail "$p.1 is not installed in share/man/man1/"
  cmp -s "$page" "$src/docs/$p.1" || fail "installed $p.1 differs from docs/$p.1"
done
copyright="$prefix/share/doc/nclnk/copyright"
[ -f "$copyright" ] || fail "the copyright file is not installed in share/doc/nclnk/"
grep -qx "License: Expat" "$copyright" || fail "the copyright file names no MIT (Expat) licence"

# The page as plain text: roff's escaped hyphens as hyphens, font changes gone.
plain() {
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f\[[^]]*\]//g' -e 's/\\&//g' "$1"
}

# Whether word occurs in file as a whole token (not inside a longer option).
has_token() {
  grep -qE -- "(^|[^[:alnum:]_-])$2([^[:alnum:]_-]|\$)" "$1"
}

for p in nclnk nclnk-sim; do
  exe="$prefix/bin/$p"
  page="$prefix/share/man/man1/$p.1"
  text="$tmp/$p.txt"
  plain "$page" >"$text"

  version=$("$exe" --version) || fail "$p --version exits with $?"
  [[ "$version" =~ ^$p\ ([0-9]+\.[0-9]+\.[0-9]+)$ ]] || fail "$p --version: '$version'"
  grep -q "^\.TH .*\"nclnk ${BASH_REMATCH[1]}\"" "$page" ||
    fail "$p.1: the .TH line does not name version ${BASH_REMATCH[1]}"

  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES \
    "SEE ALSO"; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || fail "$p.1 has no section $section"
  done

  help=$("$exe" --help) || fail "$p --help exits with $?"
  [ -n "$help" ] || fail "$p --help prints nothing"
  printf '%s\n' "$help" >"$tmp/$p.help"
  mapfile -t longs < <(grep -oE -- '(^|[^[:alnum:]-])--[[:alnum:]][[:alnum:]-]*' "$tmp/$p.help" |
    sed 's/^[^-]*//' | sort -u)
  mapfile -t shorts < <(grep -oE -- '(^|[[:space:],])-[[:alpha:]]([[:space:],]|$)' "$tmp/$p.help" |
    tr -d ' ,' | sort -u)
  mapfile -t vars < <(grep -oE 'NCLNK_[A-Z0-9_]+' "$tmp/$p.help" | sort -u)
  printf '%s\n' "${longs[@]}" | grep -qx -- --help || fail "$p --help: no --help among its options"
  printf '%s\n' "${longs[@]}" | grep -qx -- --version || fail "$p --help: no --version"
  for o in "${longs[@]}" "${shorts[@]}" "${vars[@]}"; do
    [ -n "$o" ] || continue
    has_token "$text" "$o" || fail "$p.1 does not mention $o, which $p --help lists"
  done

  # The option tags of the page's OPTIONS section: the line after each .TP.
  mapfile -t documented < <(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
    sed -n '/^\.TP/{n;p}' | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' |
    grep -oE -- '--[[:alnum:]][[:alnum:]-]*' | sort -u)
  [ "${#documented[@]}" -gt 0 ] || fail "$p.1: no options found in its OPTIONS section"
  for o in "${documented[@]}"; do
    has_token "$tmp/$p.help" "$o" || fail "$p.1 describes $o, which $p --help does not list"
  done

  # The page renders without a single warning.
  if command -v groff >/dev/null; then
    warnings=$(groff -k -man -Tutf8 -ww "$page" 2>&1 >/dev/null) || fail "groff failed on $p.1"
    [ -z "$warnings" ] || fail "groff warns on $p.1: $warnings"
  else
    echo "groff not found: $p.1 not rendered" >&2
  fi
done

# The Debian package: its dependencies and its files.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null &&
  [ -f "$bin/CPackConfig.cmake" ]; then
  (cd "$tmp" && cpack -G DEB --config "$bin/CPackConfig.cmake" -B "$tmp/pkg") \
    >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"
  debs=("$tmp"/pkg/nclnk_*.deb)
  if [ "${#debs[@]}" != 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single nclnk_*.deb"; fi
  deps=$(dpkg-deb -f "${debs[0]}" Depends)
  for lib in libc6 libstdc++6 libncursesw6 libssl3; do
    [[ ", $deps," == *", $lib "* || ", $deps," == *", $lib,"* ]] ||
      fail "the package does not depend on $lib: '$deps'"
  done
  for field in Maintainer Description Section; do
    [ -n "$(dpkg-deb -f "${debs[0]}" "$field")" ] || fail "the package has no $field"
  done
  dpkg-deb -c "${debs[0]}" | awk '{print $NF}' >"$tmp/contents"
  for f in ./usr/bin/nclnk ./usr/bin/nclnk-sim ./usr/share/man/man1/nclnk.1 \
    ./usr/share/man/man1/nclnk-sim.1 ./usr/share/doc/nclnk/copyright; do
    grep -qxF "$f" "$tmp/contents" || fail "the package lacks $f"
  done
else
  echo "cpack or dpkg-deb not found: the Debian package not checked" >&2
fi
echo "install: ok"
