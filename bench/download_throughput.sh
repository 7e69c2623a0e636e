#!/usr/bin/env bash
# Whole-process download throughput: ferrowind writes a 1 MiB firmware in 240-byte chunks with a
# CRC check (-CHECKCRC) into chipsim, which paces its line like a real UART at 921600 and then at
# 3000000 baud, and once more unpaced over the bare pty. Prints each figure beside the bound it is
# compared with:
#   - the stop-and-wait bound: per 240-byte chunk the host sends 248 bytes (indicator, Write RAM
#     header, address, data) and the chip answers 7 (Command Complete), 10 bits per byte on the
#     line, nothing else; the figure is the firmware bytes over ferrowind's net downloading time;
#   - ferrowind's own CPU time (user + sys, of the ferrowind process only) against its wall time.
#   - the reference: bench/stop_and_wait_bench, a minimal single-threaded host (write a packet, poll
#     for the reply, nothing else), through the same chipsim: what any host can reach there.
# Unpaced it also writes a 4 MiB firmware, which shows the sustained rate beyond the fixed start-up
# time. Each figure is the fastest of RUNS runs (default 3), since other load only slows a run.
# Usage: [RUNS=n] [RATES="921600 3000000"] [UNPACED=1] bench/download_throughput.sh [build-folder]
#   (chipsim and ferrowind built there; RATES are the paced rates, UNPACED=0 leaves out the
#   unpaced runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
chipsim=$build/tools/chipsim/chipsim
ferrowind=$build/src/ferrowind/ferrowind
if [[ ! -x $chipsim || ! -x $ferrowind ]]; then
  echo "build chipsim and ferrowind first: cmake --build $build --target chipsim ferrowind" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

firmware_bytes=1048576
large_bytes=4194304
chunk=240
chunks=$(((firmware_bytes + chunk - 1) / chunk))
runs=${RUNS:-3}
reference_host=$build/bench/stop_and_wait_bench
make_firmware() {
python3 - "$1" "$2" <<'PYTHON'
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
}
make_firmware "$work/firmware.hex" "$firmware_bytes"
make_firmware "$work/large.hex" "$large_bytes"
cat > "$work/bench.nwp" <<NWP
DevicePreset = "throughput"
DLWriteVerifyMode = "Write"
DLMaxWriteSize = $chunk
DLSectorEraseMode = "No erase"
DLConfigTargeting = FLASH
NWP

# One download of $firmware (default the 1 MiB one); leaves ferrowind's "user sys elapsed" in
# $work/time and its net downloading time (seconds, from DLTIMES.TXT) in $work/net.
firmware=$work/firmware.hex
download() {
  local rate=$1
  shift
  rm -f "$work/DLTIMES.TXT"
  (cd "$work" && "$chipsim" --baud "$rate" "$@" -- /usr/bin/time -f "%U %S %e" -o "$work/time" \
    "$ferrowind" -SONDRELMODE -PORT {port} -BAUDRATE "$rate" -FIRMWARE "$firmware" \
    -NWP "$work/bench.nwp" -CHECKCRC -NODLMINIDRIVER -QUIET -RECORDDLTIME >"$work/out" 2>&1) || {
    echo "download at $rate baud failed:" >&2
    cat "$work/out" >&2
    exit 1
  }
  awk '{ print $3 }' "$work/DLTIMES.TXT" >"$work/net"
}

# The fastest of $runs downloads (the machine may be shared: other load only ever slows a run
# down), its net time in $work/net and its times in $work/time.
best_of_runs() {
  local best="" run
  for ((run = 0; run < runs; run++)); do
    download "$@"
    if [[ -z $best ]] || awk -v a="$(cat "$work/net")" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$(cat "$work/net")
      cp "$work/time" "$work/best_time"
    fi
  done
  echo "$best" >"$work/net"
  cp "$work/best_time" "$work/time"
}

# The minimal host's figure through the same chipsim (fastest of $runs runs).
reference() {
  local rate=$1 run line best="" percent
  [[ -x $reference_host ]] || return 0
  for ((run = 0; run < runs; run++)); do
    line=$("$chipsim" --pace --baud "$rate" -- "$reference_host" {port} "$chunks" "$rate" | grep chunks)
    percent=${line##*: }
    percent=${percent%\%}
    if [[ -z $best ]] || awk -v a="$percent" -v b="$best" 'BEGIN { exit !(a > b) }'; then best=$percent; fi
  done
  printf "%8s       reference host (write, poll, read; one thread) through the same chipsim: %s%%\n" "" "$best"
}

paced() {
  local rate=$1
  best_of_runs "$rate" --pace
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
  reference "$rate"
}

unpaced() {
  local bytes=$1
  best_of_runs 921600
  awk -v bytes="$bytes" -v net="$(cat "$work/net")" -v cpu="$(cat "$work/time")" -v note="$2" 'BEGIN {
    split(cpu, t, " ")
    printf "unpaced pty, %d MiB: %.2f MB/s in %.3f s%s\n", bytes / 1048576, bytes / net / 1e6, net, note
    printf "%21s ferrowind CPU %.2f s user + %.2f s sys over %.2f s wall: %4.1f%%\n", "", t[1], t[2], t[3],
           100 * (t[1] + t[2]) / t[3]
  }'
}

echo "1 MiB firmware, ${chunk}-byte Write RAM chunks, CRC check per block, against chipsim;"
echo "best of $runs runs each; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for rate in ${RATES:-921600 3000000}; do
  paced "$rate"
done
if [[ ${UNPACED:-1} != 0 ]]; then
  unpaced "$firmware_bytes" " (the run lasts at least the downloader's 0.5 s start-up wait)"
  firmware=$work/large.hex
  unpaced "$large_bytes" ""
fi
