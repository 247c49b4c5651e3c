#!/bin/sh
# velmix-batch --serve driven with gdbus on a private session bus: Connect,
# Request, Execute (acknowledged, not processed), NoData, the name
# taken twice, Quit and SIGTERM. Usage: dbus_session_test.sh VELMIX_BATCH
# Exit 77 (skipped) when dbus-run-session or gdbus is missing.

program=${1:?usage: dbus_session_test.sh VELMIX_BATCH}

for tool in dbus-run-session gdbus; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

# Everything below runs on a bus of its own, which ends with the script.
if [ -z "$LUMENO_DBUS_TEST_BUS" ]; then
  LUMENO_DBUS_TEST_BUS=1 exec dbus-run-session -- sh "$0" "$@"
fi

name=org.lumeno.ORVANE
work=$(mktemp -d)
server=""
long_call=""
failures=0

cleanup() {
  for pid in $server $long_call; do
    kill "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

export LUMENO_HOME="$work/home"
mkdir -p "$LUMENO_HOME"

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# call METHOD ARGS...: the reply of a method of the service (stderr on stdout).
call() {
  method=$1
  shift
  gdbus call --session --timeout 30 --dest "$name" --object-path /ORVANE \
    --method "org.lumeno.ORVANE.$method" "$@" 2>&1
}

expect() {
  what=$1
  expected=$2
  shift 2
  got=$(call "$@")
  [ "$got" = "$expected" ] || fail "$what: expected [$expected], got [$got]"
}

name_has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$name" 2>/dev/null
}

# wait_for_owner (true)|(false): polls for up to 10 s.
wait_for_owner() {
  i=0
  while [ $i -lt 100 ]; do
    [ "$(name_has_owner)" = "$1" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# wait_for_exit PID SECONDS: true when PID ended within the time.
wait_for_exit() {
  i=0
  while [ $i -lt $(($2 * 10)) ]; do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# start_server ARGS...: velmix-batch --serve ARGS in the background.
start_server() {
  "$program" --serve "$@" >"$work/server.out" 2>"$work/server.err" &
  server=$!
  if ! wait_for_owner "(true,)"; then
    echo "FAIL: the name $name did not appear within 10 s"
    cat "$work/server.err"
    exit 1
  fi
}

# ---- Connect and Request ----------------------------------------------------------
# The -e run takes place before the service starts; the song is saved after Quit.
start_server -e "(= From 240)" --save "$work/after.mid"

expect "Connect System" "(true,)" Connect System
expect "Connect in other case" "(true,)" Connect sYSTEM
expect "Connect other topic" "(false,)" Connect Other
expect "Status" "('Ready',)" Request System status
expect "Playing" "('No',)" Request SYSTEM Playing
expect "Formats" "('TEXT',)" Request System Formats
expect "Topics" "('System',)" Request System Topics
expect "SysItems" "('Topics\\tSysItems\\tFormats\\tTopicItemList\\tPlaying\\tReturnMessage\\tStatus',)" \
  Request System SysItems
expect "ReturnMessage before any Execute" "('',)" Request System ReturnMessage

got=$(call Request System NoSuchItem)
case $got in
  *org.lumeno.ORVANE.NoData*) ;;
  *) fail "unknown item: expected the NoData error, got [$got]" ;;
esac
got=$(call Request Other Status)
case $got in
  *org.lumeno.ORVANE.NoData*) ;;
  *) fail "other topic: expected the NoData error, got [$got]" ;;
esac

# ---- Execute ----------------------------------------------------------------------
expect "From set by the run before serving" "(uint32 32768,)" Execute System "From"
expect "its return text" "('240 ',)" Request System ReturnMessage
expect "Execute (+ 1 2)" "(uint32 32768,)" Execute System "(+ 1 2)"
expect "its return text" "('3 ',)" Request System ReturnMessage
# The song keeps what a run set; a later run reads it back.
expect "Execute setting From" "(uint32 32768,)" Execute System "(= From 480)"
expect "Execute reading From" "(uint32 32768,)" Execute System "From"
expect "From kept between runs" "('480 ',)" Request System ReturnMessage
expect "Execute an MXL error" "(uint32 32768,)" Execute System "(nosuch)"
expect "its return text" "('#ERROR#',)" Request System ReturnMessage
expect "Execute calling a library" "(uint32 32768,)" Execute System '(DLL "libc.so.6" "abs" -3)'
expect "the library is refused" "('#ERROR#',)" Request System ReturnMessage
grep -q "MXL Error 018" "$work/server.err" || fail "no error 18 on stderr: [$(cat "$work/server.err")]"
expect "Execute on another topic" "(uint32 0,)" Execute Other "(+ 1 2)"

# Busy replies during a run are tested without a bus (remote_tests): over a
# real bus, whether Qt hands a second call to the program while it is inside
# the first one is not guaranteed, so this script does not depend on it.
expect "Execute setting From again" "(uint32 32768,)" Execute System "(= From 480)"
expect "Execute after it" "(uint32 32768,)" Execute System "From"
expect "From as set" "('480 ',)" Request System ReturnMessage
expect "Status after the run" "('Ready',)" Request System Status

# ---- one service per bus ----------------------------------------------------------
if "$program" --serve >"$work/second.out" 2>"$work/second.err"; then
  fail "a second server started while the name was taken"
fi
grep -q "remote service is off" "$work/second.err" || fail "second server: [$(cat "$work/second.err")]"

# ---- Quit -------------------------------------------------------------------------
expect "Quit" "()" Quit
if wait_for_exit "$server" 10; then
  wait "$server"
  status=$?
  [ $status -eq 0 ] || fail "the server ended with status $status after Quit"
  server=""
else
  fail "the server was still running 10 s after Quit"
fi
wait_for_owner "(false,)" || fail "the name stayed owned after Quit"
[ -s "$work/after.mid" ] || fail "the song was not saved after Quit"

# ---- SIGTERM ----------------------------------------------------------------------
start_server
kill -TERM "$server"
if wait_for_exit "$server" 10; then
  wait "$server"
  status=$?
  [ $status -eq 0 ] || fail "the server ended with status $status after SIGTERM"
  server=""
else
  fail "the server was still running 10 s after SIGTERM"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all D-Bus session checks passed"
