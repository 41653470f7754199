#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and starts it:
#   scripts/run.sh [options]
# The node stays on this machine: -dnsseed=0 -upnp=0 -bind=127.0.0.1
# -discover=0 come ahead of the options given, and an option given replaces
# its loopback default. Without a display (DISPLAY, WAYLAND_DISPLAY) the program
# runs on an Xvfb display of its own, whose number is printed as
# "DISPLAY=:<n>" (screenshots: DISPLAY=:<n> import -window root shot.png), or,
# without Xvfb, on the offscreen platform. The data directory is the default
# one (~/.zelvo) unless -datadir says otherwise. Without XDG_RUNTIME_DIR the
# program gets a private runtime folder (mode 0700) of its own, removed at the
# end; on its own Xvfb display a small window manager (openbox) runs when one
# is installed, so that dialogs get frames and places of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target zelvo-qt
program=build/src/qt/zelvo-qt

tmp=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 0700 "$tmp/runtime"
  export XDG_RUNTIME_DIR="$tmp/runtime"
fi

options=()
for default in -dnsseed=0 -upnp=0 -bind=127.0.0.1 -discover=0; do
  name=${default%%=*}
  given=0
  for arg in "$@"; do
    case "$arg" in
      "$name" | "$name="* | "-no${name#-}" | "-no${name#-}="*) given=1 ;;
    esac
  done
  [ "$given" -eq 1 ] || options+=("$default")
done

# The program runs as a child (not exec), so that the runtime folder and the
# display are cleaned up after it: a TERM, INT or HUP to the script is passed
# on to it, and its exit code is the script's.
run() {
  "$program" "${options[@]}" "$@" &
  local child=$! status=0
  trap 'kill -TERM "$child" 2>/dev/null || true' TERM INT HUP
  wait "$child" || status=$?
  # A trapped signal ends the wait early; the program is still stopping.
  while kill -0 "$child" 2>/dev/null; do
    status=0
    wait "$child" || status=$?
  done
  return "$status"
}

status=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  run "$@" || status=$?
  exit "$status"
fi
if ! command -v Xvfb >/dev/null; then
  echo "no display and no Xvfb: running on the offscreen platform" >&2
  export QT_QPA_PLATFORM=offscreen
  run "$@" || status=$?
  exit "$status"
fi

# Xvfb picks a free display number itself and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 300); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
number=$(tr -dc '0-9' <"$tmp/display")
[ -n "$number" ] || { echo "Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$number"
echo "DISPLAY=$DISPLAY"
if command -v openbox >/dev/null; then
  openbox --sm-disable >"$tmp/wm.log" 2>&1 &
  wm=$!
fi
run "$@" || status=$?
exit "$status"
