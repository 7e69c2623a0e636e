#!/usr/bin/env bash
# Runs the Windows programs (ferrowind.exe, rolkan.exe) under wine against chipsim, the Linux
# virtual chip, on a pseudo-terminal that a fresh WINEPREFIX maps to COM5. Prints one line per
# check (PASS or FAIL and its name) and exits non-zero when any check failed.
#
#   tests/windows/run_under_wine.sh [WINDOWS_BUILD_DIR] [LINUX_BUILD_DIR]
#
# WINDOWS_BUILD_DIR (default build-win64) holds the cross-built programs; LINUX_BUILD_DIR
# (default build) holds chipsim and the Linux programs, whose exit codes and output the Windows
# ones must match. Both must be built already. Needs wine (wine64) and python3.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win_build=$(cd "${1:-$root/build-win64}" && pwd)
linux_build=$(cd "${2:-$root/build}" && pwd)
ferrowind_exe=$win_build/src/ferrowind/ferrowind.exe
rolkan_exe=$win_build/src/rolkan/rolkan.exe
chipsim=$linux_build/tools/chipsim/chipsim
linux_rolkan=$linux_build/src/rolkan/rolkan
linux_ferrowind=$linux_build/src/ferrowind/ferrowind
examples=$root/examples
# Each program run is bounded; a hang is a failure, not a stuck CI job.
run_limit=120
chip_port_limit=10

for f in "$ferrowind_exe" "$rolkan_exe" "$chipsim" "$linux_rolkan" "$linux_ferrowind"; do
  [[ -x $f || -f $f ]] || { echo "FAIL missing $f"; exit 1; }
done
command -v wine >/dev/null || { echo "FAIL wine is not installed"; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No browser or .NET runtime installers while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
chip_pid=""
status=0

cleanup() {
  stop_chip
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# The wine server runs on its own, with its own output, so that its messages at exit never mix
# into a program's standard error.
wineboot -i >"$work/wineboot.log" 2>&1 || { echo "FAIL wineboot (see nothing: the prefix could not be made)"; exit 1; }
wineserver -p >"$work/wineserver.log" 2>&1

# Starts chipsim with the given options and maps its pty to COM5.
start_chip() {
  rm -f "$work/dump.txt" "$work/chip.log" "$work/chip.fifo"
  mkfifo "$work/chip.fifo"
  "$chipsim" "$@" --dump "$work/dump.txt" --log "$work/chip.log" >"$work/chip.fifo" 2>"$work/chip.err" &
  chip_pid=$!
  exec 3<"$work/chip.fifo"
  local line=""
  read -r -t "$chip_port_limit" -u 3 line || true
  local port=${line#PORT }
  if [[ $line != PORT* || ! -e $port ]]; then
    echo "chipsim did not print its port" >&2
    return 1
  fi
  # wine reads the line speed as one of the classic rate codes; chipsim sets it another way.
  stty -F "$port" 115200
  ln -sfn "$port" "$WINEPREFIX/dosdevices/com5"
  chip_port=$port
}

# Ends chipsim, which writes its dump as it ends.
stop_chip() {
  if [[ -n $chip_pid ]]; then
    kill -TERM "$chip_pid" 2>/dev/null
    wait "$chip_pid" 2>/dev/null
    exec 3<&-
    chip_pid=""
  fi
}

# Runs a Windows program: stdout and stderr to files without the carriage returns of text mode.
run_exe() {
  local name=$1
  shift
  (cd "$work" && timeout "$run_limit" wine "$@" >"$work/$name.out.raw" 2>"$work/$name.err.raw")
  local code=$?
  tr -d '\r' <"$work/$name.out.raw" >"$work/$name.out"
  tr -d '\r' <"$work/$name.err.raw" >"$work/$name.err"
  return $code
}

report() {
  local name=$1 ok=$2 detail=${3:-}
  if [[ $ok == 1 ]]; then
    echo "PASS $name"
  else
    echo "FAIL $name${detail:+ ($detail)}"
    status=1
  fi
}

# True when every byte of the hex images lies in chipsim's dump with the same value.
dump_holds_images() {
  python3 - "$work/dump.txt" "$@" <<'EOF'
import sys
dump, images = sys.argv[1], sys.argv[2:]
memory = {}
for line in open(dump):
    parts = line.split()
    if len(parts) == 4 and parts[0] == "REGION":
        base, data = int(parts[1], 16), bytes.fromhex(parts[3])
        for i, b in enumerate(data):
            memory[base + i] = b
missing = 0
for path in images:
    upper = 0
    for line in open(path):
        line = line.strip()
        if not line.startswith(":"):
            continue
        raw = bytes.fromhex(line[1:])
        count, address, kind, data = raw[0], (raw[1] << 8) | raw[2], raw[3], raw[4:4 + raw[0]]
        if kind == 0:
            for i, b in enumerate(data):
                if memory.get(upper + address + i) != b:
                    missing += 1
        elif kind == 4:
            upper = ((data[0] << 8) | data[1]) << 16
        elif kind == 2:
            upper = ((data[0] << 8) | data[1]) << 4
sys.exit(1 if missing else 0)
EOF
}

images=("$examples/minidriver.hex" "$examples/config.hex" "$examples/firmware.hex")
download_args=(-SONDRELMODE -PORT COM5 -MINIDRIVER "${images[0]}" -CONFIG "${images[1]}"
               -FIRMWARE "${images[2]}" -NWP "$examples/example.nwp" -ERASE -CHECKCRC -VERIFY
               -LAUNCHADDRESS 0x00004000 -QUIET)

# 1. A whole download with CRC checks and read-back verify; its result file is written too (the
# temporary file renamed over it).
if start_chip --erase-progress 2; then
  run_exe download "$ferrowind_exe" "${download_args[@]}" -BAUDRATE 115200 -RESULTJSON result.json
  code=$?
  stop_chip
  ok=0
  [[ $code == 0 ]] && dump_holds_images "${images[@]}" && grep -q "^LAUNCH 0x00004000" "$work/dump.txt" &&
    grep -q '"outcome": "success"' "$work/result.json" && ok=1
  report "ferrowind download with CRC check and read-back verify" $ok "exit $code"
  sed -n '/contiguous memory areas/,$p' "$work/download.out" | sed 's/^/    /'
else
  report "ferrowind download with CRC check and read-back verify" 0 "chipsim did not start"
fi

# 2. The usage text and its exit code (-2, seen as 254), as the Linux program gives them.
run_exe usage "$ferrowind_exe"
code=$?
"$linux_ferrowind" >/dev/null 2>"$work/usage.linux"
linux_code=$?
ok=0
[[ $code == "$linux_code" ]] && [[ $(head -1 "$work/usage.err") == "$(head -1 "$work/usage.linux")" ]] &&
  [[ $(wc -l <"$work/usage.err") == $(wc -l <"$work/usage.linux") ]] && ok=1
report "ferrowind usage text and exit code $linux_code" $ok "exit $code"

# 3. A port that does not exist: the transport error and the same exit code as on Linux.
run_exe noport "$ferrowind_exe" -SONDRELMODE -PORT COM9 -FIRMWARE "${images[2]}"
code=$?
"$linux_ferrowind" -SONDRELMODE -PORT /dev/nonexistent-port -FIRMWARE "${images[2]}" >/dev/null 2>&1
linux_code=$?
ok=0
[[ $code == "$linux_code" ]] && grep -q "Failed to open the specified port!" "$work/noport.err" && ok=1
report "ferrowind missing port: message and exit code $linux_code" $ok "exit $code"

# 4. Autodetection and a baud change: the chip starts at 3000000 and answers only at its own
# rate; the download then moves to 921600 by Update Baud Rate.
if start_chip --follow-baud --baud 3000000; then
  run_exe rebaud "$ferrowind_exe" "${download_args[@]}" -BAUDRATE AUTO -REBAUDRATE 921600
  code=$?
  stop_chip
  ok=0
  [[ $code == 0 ]] && dump_holds_images "${images[@]}" && grep -q "^01 18 FC" "$work/chip.log" && ok=1
  report "ferrowind baud-rate autodetection (3000000) and change to 921600" $ok "exit $code"
else
  report "ferrowind baud-rate autodetection (3000000) and change to 921600" 0 "chipsim did not start"
fi

# 5. Rolkan: each command's output and exit code equal the Linux program's against the same chip.
python3 - "$work/test.hcd" <<'EOF'
import struct, sys
# Write RAM records of 128 bytes at 0x00220000, then Launch RAM.
data = bytes(range(256)) * 2
records = b""
for offset in range(0, len(data), 128):
    params = struct.pack("<I", 0x00220000 + offset) + data[offset:offset + 128]
    records += struct.pack("<HB", 0xFC4C, len(params)) + params
records += struct.pack("<HB", 0xFC4E, 4) + struct.pack("<I", 0xFFFFFFFF)
open(sys.argv[1], "wb").write(records)
EOF
hcd_windows=$(winepath -w "$work/test.hcd" 2>/dev/null)
for command in reset read_bdaddr download; do
  windows_args=("$command" COM5)
  if [[ $command == download ]]; then
    windows_args+=("$hcd_windows")
  fi
  ok=0
  if start_chip; then
    run_exe "rolkan_$command" "$rolkan_exe" "${windows_args[@]}"
    code=$?
    linux_run_args=("$command" "$chip_port")
    [[ $command == download ]] && linux_run_args+=("$work/test.hcd")
    stop_chip
    cp "$work/dump.txt" "$work/dump.windows" 2>/dev/null
    if start_chip; then
      timeout "$run_limit" "$linux_rolkan" "${linux_run_args[@]}" >"$work/rolkan_$command.linux" 2>/dev/null
      linux_code=$?
      stop_chip
      [[ $code == "$linux_code" ]] && cmp -s "$work/rolkan_$command.out" "$work/rolkan_$command.linux" && ok=1
      if [[ $command == download ]] && ! grep -q "^REGION 0x00220000 512 " "$work/dump.windows"; then
        ok=0
      fi
    fi
  fi
  report "rolkan $command" $ok "exit ${code:-?}"
done

exit $status
