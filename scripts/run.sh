#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and starts it:
#   scripts/run.sh [options]
# The node stays on this machine: -dnsseed=0 -upnp=0 -bind=127.0.0.1
# -discover=0 come ahead of the options given, and an option given replaces
# its loopback default. Without a display (DISPLAY, WAYLAND_DISPLAY) the program
# runs on an Xvfb display of its own, whose number is printed as
# "DISPLAY=:<n>" (screenshots: DISPLAY=:<n> import -window root shot.png), or,
# without Xvfb, on the offscreen platform. The data directory is the default
# one (~/.zelvo) unless -datadir says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target zelvo-qt
program=build/src/qt/zelvo-qt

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

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "${options[@]}" "$@"
fi
if ! command -v Xvfb >/dev/null; then
  echo "no display and no Xvfb: running on the offscreen platform" >&2
  QT_QPA_PLATFORM=offscreen exec "$program" "${options[@]}" "$@"
fi

# Xvfb picks a free display number itself and writes it to descriptor 3.
tmp=$(mktemp -d)
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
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
status=0
"$program" "${options[@]}" "$@" || status=$?
exit "$status"
