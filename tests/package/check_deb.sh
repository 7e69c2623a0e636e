#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it with apt-get, runs the demo download
# with the installed chipsim, ferrowind and examples (checking the exit code, the memory the
# virtual chip ends with and the result file), checks the man pages and rolkan, and removes the
# package again. Needs root (CI runs as root) or sudo without a password; skips otherwise.
#   tests/package/check_deb.sh [build-folder]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
package=ferrowind

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "check_deb: SKIPPED: installing the package needs root or sudo without a password"
  exit 0
fi
# A package of this name installed by someone else is not ours to replace and remove.
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  echo "check_deb: SKIPPED: the package $package is already installed on this machine"
  exit 0
fi

fail() {
  echo "check_deb: FAILED: $*" >&2
  exit 1
}

cmake --build "$build" --target ferrowind rolkan chipsim ferrowind-station
(cd "$build" && rm -f "$package"_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build/$package"_*.deb)
echo "check_deb: built $deb"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libusb-1.0-0* ]] || fail "the package does not depend on libusb-1.0-0 ($depends)"

work=$(mktemp -d)
cleanup() {
  "${as_root[@]}" apt-get remove -y -qq "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get install -y -qq "$deb" >/dev/null

# Everything below uses the installed files only.
bin=/usr/bin
examples=/usr/share/$package/examples
for program in ferrowind rolkan chipsim ferrowind-station; do
  [[ -x $bin/$program ]] || fail "$bin/$program is not installed"
  [[ -f /usr/share/man/man1/$program.1 ]] || fail "no man page for $program"
  man -l /usr/share/man/man1/$program.1 >/dev/null 2>&1 || [[ ! -x /usr/bin/man ]] || fail "the man page of $program does not format"
done
[[ -f /usr/share/doc/$package/60-ferrowind.rules && -f /usr/share/doc/$package/result-json.md ]] ||
  fail "the udev example or the result file's description is missing"

# The demo of the README, paced like a 115200 baud line, on the installed programs and examples.
cd "$work"
status=0
"$bin/chipsim" --pace --erase-progress 2 --dump "$work/dump.txt" -- "$bin/ferrowind" -SONDRELMODE \
  -RESULTJSON "$work/result.json" -PORT {port} -BAUDRATE 115200 -MINIDRIVER "$examples/minidriver.hex" \
  -CONFIG "$examples/config.hex" -FIRMWARE "$examples/firmware.hex" -NWP "$examples/example.nwp" \
  -ERASE -CHECKCRC -VERIFY -LAUNCHADDRESS 0x00004000 -QUIET >"$work/out.txt" 2>"$work/err.txt" || status=$?
[[ $status -eq 0 ]] || fail "the demo download ended with $status: $(cat "$work/err.txt")"
grep -q "Current state: Completed successfully" "$work/out.txt" || fail "no completed state in the output"

# The dump must hold every byte of the three hex files and the two launches (minidriver, firmware).
python3 - "$work/dump.txt" "$examples" <<'PY' || fail "the chip's memory differs from the examples"
import sys
dump, examples = sys.argv[1], sys.argv[2]
memory, launches = {}, []
for line in open(dump):
    fields = line.split()
    if fields and fields[0] == "REGION":
        start, data = int(fields[1], 16), bytes.fromhex(fields[3])
        memory.update((start + i, b) for i, b in enumerate(data))
    elif fields and fields[0] == "LAUNCH":
        launches.append(int(fields[1], 16))
def hex_bytes(path):
    upper, out = 0, {}
    for line in open(path):
        line = line.strip()
        if not line.startswith(":"):
            continue
        raw = bytes.fromhex(line[1:])
        count, address, kind, data = raw[0], (raw[1] << 8) | raw[2], raw[3], raw[4:4 + raw[0]]
        if kind == 4:
            upper = (data[0] << 24) | (data[1] << 16)
        elif kind == 2:
            upper = ((data[0] << 8) | data[1]) << 4
        elif kind == 0:
            out.update((upper + address + i, b) for i, b in enumerate(data))
    return out
for name in ("minidriver.hex", "firmware.hex", "config.hex"):
    expected = hex_bytes(f"{examples}/{name}")
    wrong = [a for a, b in expected.items() if memory.get(a) != b]
    if wrong:
        sys.exit(f"{name}: {len(wrong)} bytes differ, first at 0x{min(wrong):08X}")
if launches[-1:] != [0x4000]:
    sys.exit(f"launches {launches}")
PY
python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); sys.exit(r["outcome"] != "success" or r["state"]["number"] != 10)' \
  "$work/result.json" || fail "the result file does not report a completed download"

# rolkan against the installed chipsim: exit status 1 is its success.
status=0
"$bin/chipsim" -- "$bin/rolkan" reset {port} >"$work/rolkan.txt" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "rolkan reset ended with $status"

"${as_root[@]}" apt-get remove -y -qq "$package" >/dev/null
[[ ! -e $bin/ferrowind ]] || fail "ferrowind is still there after removing the package"
echo "check_deb: OK: $(basename "$deb") installs, runs the demo download and removes cleanly"
