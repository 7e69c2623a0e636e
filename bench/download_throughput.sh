#!/usr/bin/env bash
# Whole-process download throughput: ferrowind writes a 1 MiB firmware in 240-byte chunks with a
# CRC check (-CHECKCRC) into chipsim, which paces its line like a real UART at 921600 and then at
# 3000000 baud, and once more unpaced over the bare pty. Prints each figure beside the bound it is
# compared with:
#   - the stop-and-wait bound: per 240-byte chunk the host sends 248 bytes (indicator, Write RAM
#     header, address, data) and the chip answers 7 (Command Complete), 10 bits per byte on the
#     line, nothing else; the figure is the firmware bytes over ferrowind's net downloading time;
#   - ferrowind's own CPU time (user + sys, of the ferrowind process only) against its wall time.
# Usage: bench/download_throughput.sh [build-folder]   (needs chipsim and ferrowind built there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
chipsim=$build/tools/chipsim/chipsim
ferrowind=$build/src/ferrowind/ferrowind
if [[ ! -x $chipsim || ! -x $ferrowind ]]; then
  echo "build chipsim and ferrowind first: cmake --build $build --target chipsim ferrowind" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

firmware_bytes=1048576
chunk=240
python3 - "$work/firmware.hex" "$firmware_bytes" <<'PYTHON'
import sys
path, size = sys.argv[1], int(sys.argv[2])
base = 0x00100000
lines, upper, state = [], None, 1
for offset in range(0, size, 16):
    address = base + offset
    if address >> 16 != upper:
        upper = address >> 16
        body = bytes([2, 0, 0, 4, upper >> 8, upper & 0xFF])
        lines.append(":" + (body + bytes([-sum(body) & 0xFF])).hex().upper())
    data = bytearray()
    for _ in range(16):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append(state >> 16 & 0xFF)
    body = bytes([16, address >> 8 & 0xFF, address & 0xFF, 0]) + bytes(data)
    lines.append(":" + (body + bytes([-sum(body) & 0xFF])).hex().upper())
lines.append(":00000001FF")
open(path, "w").write("\n".join(lines) + "\n")
PYTHON
cat > "$work/bench.nwp" <<NWP
DevicePreset = "throughput"
DLWriteVerifyMode = "Write"
DLMaxWriteSize = $chunk
DLSectorEraseMode = "No erase"
DLConfigTargeting = FLASH
NWP

# One download; leaves ferrowind's "user sys elapsed" in $work/time and its net downloading time
# (seconds, from DLTIMES.TXT) in $work/net.
download() {
  local rate=$1
  shift
  rm -f "$work/DLTIMES.TXT"
  (cd "$work" && "$chipsim" --baud "$rate" "$@" -- /usr/bin/time -f "%U %S %e" -o "$work/time" \
    "$ferrowind" -SONDRELMODE -PORT {port} -BAUDRATE "$rate" -FIRMWARE "$work/firmware.hex" \
    -NWP "$work/bench.nwp" -CHECKCRC -NODLMINIDRIVER -QUIET -RECORDDLTIME >"$work/out" 2>&1) || {
    echo "download at $rate baud failed:" >&2
    cat "$work/out" >&2
    exit 1
  }
  awk '{ print $3 }' "$work/DLTIMES.TXT" >"$work/net"
}

paced() {
  local rate=$1
  download "$rate" --pace
  awk -v rate="$rate" -v bytes="$firmware_bytes" -v chunk="$chunk" -v net="$(cat "$work/net")" \
    -v cpu="$(cat "$work/time")" 'BEGIN {
      split(cpu, t, " ")
      bound = rate / 10 * chunk / (chunk + 8 + 7)
      achieved = bytes / net
      printf "%8d baud: %9.0f bytes/s in %.3f s; stop-and-wait bound %9.0f bytes/s: %5.1f%% (target >= 90%%)\n",
             rate, achieved, net, bound, 100 * achieved / bound
      printf "%8s       ferrowind CPU %.2f s user + %.2f s sys over %.2f s wall: %4.1f%% (target <= 10%%)\n",
             "", t[1], t[2], t[3], 100 * (t[1] + t[2]) / t[3]
    }'
}

echo "1 MiB firmware, ${chunk}-byte Write RAM chunks, CRC check per block, against chipsim"
paced 921600
paced 3000000
download 921600
awk -v bytes="$firmware_bytes" -v net="$(cat "$work/net")" -v cpu="$(cat "$work/time")" 'BEGIN {
  split(cpu, t, " ")
  printf "unpaced pty: %.2f MB/s in %.3f s (no bound: the pty moves bytes as fast as both ends go)\n",
         bytes / net / 1e6, net
  printf "             ferrowind CPU %.2f s user + %.2f s sys over %.2f s wall: %4.1f%%\n",
         t[1], t[2], t[3], 100 * (t[1] + t[2]) / t[3]
}'
