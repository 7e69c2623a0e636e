#!/usr/bin/env bash
# examples/demo before its download: a configure that fails shows cmake's own messages and stops
# the demo, and a fresh clone configures the folder build, which tests/run and the README share.
# The demo runs from a copy of the tree's two scripts, with a fake cmake on PATH that records its
# arguments and fails the way a missing library does.
#   tests/setup/demo_test.sh [source-root]
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

tree=$work/tree
mkdir -p "$tree/examples" "$tree/tools" "$work/bin"
cp "$root/examples/demo" "$tree/examples/demo"
cp "$root/tools/setup_deps.sh" "$tree/tools/setup_deps.sh"
cat >"$work/bin/cmake" <<'FAKE'
#!/bin/sh
echo "cmake $*" >>"$FAKE_LOG"
echo "-- Checking for module 'libusb-1.0'"
echo "--   No package 'libusb-1.0' found"
echo "CMake Error at CMakeLists.txt:61 (pkg_check_modules):" >&2
echo "-- Configuring incomplete, errors occurred!"
exit 1
FAKE
chmod +x "$work/bin/cmake"

FAKE_LOG=$work/log FW_NO_SETUP=1 PATH="$work/bin:$PATH" "$tree/examples/demo" >"$work/out" 2>"$work/err"
status=$?
[[ $status -ne 0 ]] || fail "the demo succeeded although configure failed"
for line in "No package 'libusb-1.0' found" "CMake Error at CMakeLists.txt:61" "Configuring incomplete"; do
  grep -qF -- "$line" "$work/err" || fail "cmake's line \"$line\" is not shown: $(cat "$work/out" "$work/err")"
done
grep -qF -- "-B $tree/build" "$work/log" || fail "not configured into build/: $(cat "$work/log")"
grep -q -- "--build" "$work/log" && fail "built after a failed configure: $(cat "$work/log")"
tail -n 1 "$work/err" | grep -q "configuring the build in $tree/build failed" ||
  fail "the last line does not say the configure failed: $(tail -n 1 "$work/err")"

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "demo: all checks passed"
