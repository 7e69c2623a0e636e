#!/usr/bin/env bash
# tools/setup_deps.sh decides between installing, installing through sudo, printing the apt-get
# line and carrying on. Each case runs it with fake dpkg-query, apt-get, sudo and id on a PATH of
# their own and checks its exit status, what it printed and which commands it ran.
#   tests/setup/setup_deps_test.sh [source-root]
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
script=$root/tools/setup_deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED [$case_name]: $*"
  failures=$((failures + 1))
}

# A PATH with only the fakes and the few real tools the script uses.
make_bin() {
  local bin=$work/bin
  rm -rf "$bin" && mkdir -p "$bin"
  for tool in bash env grep; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  cat >"$bin/dpkg-query" <<'FAKE'
#!/bin/sh
# The last argument is the package; installed ones are listed in FAKE_INSTALLED.
for package; do :; done
case " $FAKE_INSTALLED " in *" $package "*) printf 'install ok installed'; exit 0 ;; esac
echo "dpkg-query: no packages found matching $package" >&2
exit 1
FAKE
  cat >"$bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $* [as $FAKE_WHO, DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}]" >>"$FAKE_LOG"
case "$1" in update) exit "${FAKE_UPDATE_STATUS:-0}" ;; esac
exit "${FAKE_INSTALL_STATUS:-0}"
FAKE
  cat >"$bin/sudo" <<'FAKE'
#!/bin/sh
[ "$1" = -n ] || { echo "sudo called without -n: $*" >>"$FAKE_LOG"; exit 1; }
shift
if [ "$1" = true ]; then
  [ "$FAKE_SUDO_OK" = 1 ] || { echo "sudo: a password is required" >&2; exit 1; }
  exit 0
fi
FAKE_WHO=root exec "$@"
FAKE
  cat >"$bin/id" <<'FAKE'
#!/bin/sh
echo "$FAKE_UID"
FAKE
  chmod +x "$bin"/dpkg-query "$bin"/apt-get "$bin"/sudo "$bin"/id
}

# run NAME ARGS... with the FAKE_* variables and FW_NO_SETUP given as the environment of the case.
run() {
  case_name=$1
  shift
  : >"$work/log"
  env -i PATH="$work/bin" FAKE_LOG="$work/log" FAKE_WHO="uid $FAKE_UID" FAKE_UID="$FAKE_UID" \
    FAKE_INSTALLED="$FAKE_INSTALLED" FAKE_SUDO_OK="${FAKE_SUDO_OK:-0}" \
    FAKE_UPDATE_STATUS="${FAKE_UPDATE_STATUS:-0}" FAKE_INSTALL_STATUS="${FAKE_INSTALL_STATUS:-0}" \
    FW_NO_SETUP="${FW_NO_SETUP:-}" "$work/bin/bash" "$script" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

expect_status() { [[ $status -eq $1 ]] || fail "exit status $status, expected $1 (stderr: $(cat "$work/err"))"; }
expect_calls() {
  local expected=$1
  [[ $(cat "$work/log") == "$expected" ]] || fail "commands run:
$(cat "$work/log")
expected:
$expected"
}
expect_in() { grep -qF -- "$2" "$work/$1" || fail "$1 lacks \"$2\": $(cat "$work/$1")"; }

make_bin
all_tests=$("$script" --list tests)
all_demo=$("$script" --list demo)
without() { local list=" $1 "; echo ${list/ $2 / }; }

# Everything there: nothing is run, nothing printed, whoever asks.
FAKE_UID=1000 FAKE_INSTALLED=$all_tests run "all installed" tests
expect_status 0; expect_calls ""
[[ ! -s $work/out && ! -s $work/err ]] || fail "printed something: $(cat "$work/out" "$work/err")"

# The demo needs no GoogleTest: its absence is no reason to install anything.
FAKE_UID=1000 FAKE_INSTALLED=$(without "$all_tests" libgtest-dev) run "demo without gtest" demo
expect_status 0; expect_calls ""

# Root installs the missing ones itself, noninteractively, after updating the lists.
FAKE_UID=0 FAKE_INSTALLED=$(without "$(without "$all_tests" tshark)" cmake) run "root installs" tests
expect_status 0
expect_calls "apt-get update -qq [as uid 0, DEBIAN_FRONTEND=noninteractive]
apt-get install -y -qq cmake tshark [as uid 0, DEBIAN_FRONTEND=noninteractive]"

# A user whose sudo needs no password installs through it.
FAKE_UID=1000 FAKE_SUDO_OK=1 FAKE_INSTALLED=$(without "$all_demo" ninja-build) run "sudo installs" demo
expect_status 0
expect_calls "apt-get update -qq [as root, DEBIAN_FRONTEND=noninteractive]
apt-get install -y -qq ninja-build [as root, DEBIAN_FRONTEND=noninteractive]"

# Without root or password-less sudo: the line to type, a failure, and nothing run.
FAKE_UID=1000 FAKE_SUDO_OK=0 FAKE_INSTALLED=$(without "$all_tests" libgmock-dev) run "no sudo" tests
expect_status 1; expect_calls ""
expect_in err "Missing packages: libgmock-dev"
expect_in err "Install them with: sudo apt-get install -y libgmock-dev"
expect_in err "FW_NO_SETUP=1"

# An install that fails stops the command; a failed list update alone does not.
FAKE_UID=0 FAKE_INSTALL_STATUS=100 FAKE_INSTALLED=$(without "$all_demo" g++) run "install fails" demo
expect_status 1; expect_in err "apt-get could not install: g++"
FAKE_UID=0 FAKE_UPDATE_STATUS=100 FAKE_INSTALLED=$(without "$all_demo" g++) run "update fails" demo
expect_status 0; expect_in log "apt-get install -y -qq g++"

# FW_NO_SETUP=1 skips the whole check; 0 does not.
FAKE_UID=1000 FW_NO_SETUP=1 FAKE_INSTALLED="" run "skipped" tests
expect_status 0; expect_calls ""
FAKE_UID=1000 FW_NO_SETUP=0 FAKE_INSTALLED="" run "FW_NO_SETUP=0 checks" demo
expect_status 1; expect_in err "Install them with: sudo apt-get install -y $all_demo"

# A usage mistake is no set-up decision.
FAKE_UID=0 FAKE_INSTALLED="" run "bad argument" test
expect_status 2; expect_calls ""; expect_in err "usage:"

# Not Debian: said once, and the build goes on to let cmake name what is missing.
rm "$work/bin/dpkg-query" "$work/bin/apt-get"
FAKE_UID=0 FAKE_INSTALLED="" run "no dpkg" tests
expect_status 0; expect_in out "No dpkg and apt-get here"
make_bin

# The README names the exact packages of both lists.
case_name="README lists"
for list in "$all_demo" "$all_tests"; do
  grep -qF -- "$list" "$root/README.md" || fail "README.md does not name the packages: $list"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "setup_deps: all cases passed"
