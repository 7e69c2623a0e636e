#!/usr/bin/env bash
# Makes sure the Debian packages one command of this tree needs are installed, so that a fresh
# clone runs the README's commands without a separate set-up step:
#   tools/setup_deps.sh demo|tests          check, and install what is missing
#   tools/setup_deps.sh --list demo|tests   print the package list (the README names it)
# Missing packages are installed with apt-get, as root or through sudo when it needs no password;
# otherwise the apt-get line that would install them is printed and the exit status is 1, so the
# calling command stops before a build that cannot succeed. On a system without dpkg and apt-get
# it says so and succeeds: cmake then names whatever is missing. FW_NO_SETUP=1 skips everything,
# for people who manage their packages themselves.
set -euo pipefail

# The demo builds chipsim and ferrowind only.
demo_packages="cmake ninja-build g++ pkg-config libusb-1.0-0-dev"
# The tests add GoogleTest, Google Benchmark, srec_cat (a second Intel hex writer), python3 (reads
# the result files back), btmon and tshark (read the HCI captures back), and the station
# database's two back ends with a PostgreSQL server the tests start for themselves.
tests_packages="$demo_packages libgtest-dev libgmock-dev libbenchmark-dev srecord python3 bluez tshark libsqlite3-dev libpq-dev postgresql"

usage() {
  echo "usage: $0 [--list] demo|tests" >&2
  exit 2
}

packages_for() {
  case "$1" in
    demo) echo "$demo_packages" ;;
    tests) echo "$tests_packages" ;;
    *) usage ;;
  esac
}

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

if [[ ${1:-} == --list ]]; then
  [[ $# -eq 2 ]] || usage
  packages_for "$2"
  exit 0
fi
[[ $# -eq 1 ]] || usage
packages=$(packages_for "$1")

if [[ -n ${FW_NO_SETUP:-} && ${FW_NO_SETUP} != 0 ]]; then
  exit 0
fi
if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "No dpkg and apt-get here, so the packages are not checked; the build needs: $packages"
  exit 0
fi

missing=()
for package in $packages; do
  is_installed "$package" || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  echo "(or set FW_NO_SETUP=1 to build with what is installed)" >&2
  exit 1
fi

echo "Installing the missing packages: ${missing[*]}"
# Noninteractive: tshark's package otherwise stops to ask a question. env carries it past sudo,
# which would drop it from the environment. A failed list update (one mirror down) is no reason
# to stop: the install below says whether the packages could be had.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; then
  echo "apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
