#!/usr/bin/env bash
# Times loading a 16,000,000-byte image from Intel hex (32 data bytes a record, extended linear
# address records) with srec_cat and with our loader, on the same file in the same run.
# Usage: bench/hex_vs_srec_cat.sh [build-dir]   (the build folder holds bench/hex_load)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
hex_load="$build/bench/hex_load"
image_size=16000000
# ":" + count 2 + address 4 + type 2 + 32 bytes as 64 digits + checksum 2
line_length=75

command -v srec_cat >/dev/null || { echo "srec_cat is missing (Debian package srecord)" >&2; exit 1; }
[ -x "$hex_load" ] || { echo "No $hex_load: build the target hex_load first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

head -c "$image_size" /dev/urandom >"$work/image.bin"
srec_cat "$work/image.bin" -binary -o "$work/image.hex" -intel -address-length=4 -line-length=$line_length
grep -q '^:20' "$work/image.hex" || { echo "srec_cat did not write 32-byte records" >&2; exit 1; }
grep -q '^:02000004' "$work/image.hex" || { echo "srec_cat did not write linear address records" >&2; exit 1; }
# Warm the page cache so both tools read the file from memory.
cat "$work/image.hex" >/dev/null

# Each tool runs this often, alternating; the best run counts, since other load only adds time.
rounds=3
# Prints "wall cpu peak_kib" of one run of a command (cpu = user + system seconds).
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/stdout.txt"
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt"
}

: >"$work/srec.runs"
: >"$work/ours.runs"
for _ in $(seq "$rounds"); do
  measure srec_cat "$work/image.hex" -intel -o "$work/out.bin" -binary >>"$work/srec.runs"
  cmp -s "$work/image.bin" "$work/out.bin" || { echo "srec_cat output differs from the image" >&2; exit 1; }
  measure "$hex_load" "$work/image.hex" >>"$work/ours.runs"
  loaded=$(sed -n 's/^bytes //p' "$work/stdout.txt")
  [ "$loaded" = "$image_size" ] || { echo "hex_load loaded $loaded bytes, expected $image_size" >&2; exit 1; }
  sed -n 's/^seconds //p' "$work/stdout.txt" >>"$work/inner.runs"
done

best() { sort -g -k"$2" "$1" | head -n 1 | cut -d' ' -f"$2"; }
awk -v sw="$(best "$work/srec.runs" 1)" -v sc="$(best "$work/srec.runs" 2)" \
    -v ow="$(best "$work/ours.runs" 1)" -v oc="$(best "$work/ours.runs" 2)" \
    -v inner="$(sort -g "$work/inner.runs" | head -n 1)" -v kib="$(best "$work/ours.runs" 3)" \
    -v size="$image_size" -v hexbytes="$(stat -c %s "$work/image.hex")" -v rounds="$rounds" 'BEGIN {
  printf "hex file: %d bytes, image %d bytes; best of %d runs each\n", hexbytes, size, rounds
  printf "srec_cat -> binary:  wall %.2f s, cpu %.2f s\n", sw, sc
  printf "hex_load:            wall %.2f s, cpu %.2f s (LoadIntelHex alone, wall %.3f s)\n", ow, oc, inner
  printf "ratio hex_load/srec: wall %.3f, cpu %.3f (target at most 0.200)\n", ow / sw, (sc > 0 ? oc / sc : 0)
  printf "hex_load peak RSS:   %.1f MB = %.2f x image (target below 3)\n", kib * 1024 / 1e6, kib * 1024 / size
}'
