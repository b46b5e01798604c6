#!/usr/bin/env bash
# Runs the client against the simulator's demo application: installs what is missing, builds
# the program and the speech agent with its two speech libraries, starts `qvsim --demo` on
# loopback and the client pointed at it, in a fresh program folder under build/demo with every
# system action only logged (sandbox). With a display the window opens and you can type; close
# it to end. Without one, both run under a virtual X server and a screenshot of the signed-on
# screen is saved.
#
# Usage: bash scripts/demo.sh [qvsim demo options, e.g. --voice --print label.zpl]
# QV_DEMO_DIR=DIR: the files of DIR are copied into the program folder first (a grammar pair,
# speechvendor.ini, helpkeys.ini, ...); DIR/quorvant.ini adds its lines to the demo's settings,
# and "DIR/Quorvantel Corporation.ini" becomes the profile store (Serial Ports, Scanner).
# docs/admin-guide.md shows what to put there to try a scanner, a printer and speech.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/demo"

if [ "${1:-}" != "--inner" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=OFF \
        -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --parallel "$(nproc)" --target quorvantel qvsim qvshot \
        qvvocastrand VocaspeechW2K VVDesktopTEInterface qvspeechgrammar
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inner headless "$@"
  fi
  exec bash "$0" --inner display "$@"
fi
mode="${2:-display}"
shift 2
extra="${QV_DEMO_DIR:-}"
if [ -n "$extra" ] && [ ! -d "$extra" ]; then
  echo "demo: QV_DEMO_DIR=$extra is not a folder" >&2
  exit 1
fi

run="$build/run-$(date +%Y%m%d-%H%M%S)-$$"
mkdir -p "$run/config/quorvantel" "$run/data" "$run/runtime"
chmod 700 "$run/runtime"
export QUORVANTEL_HOME="$run" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" \
       XDG_RUNTIME_DIR="$run/runtime" QUORVANTEL_SANDBOX=1

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The simulator picks a free port and names it on its first line; relative file names in its
# options are the caller's.
"$build/tools/qvsim/qvsim" --demo --port 0 "$@" >"$run/qvsim.out" 2>"$run/qvsim.log" &
pids+=($!)
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^qvsim: listening on .* port \([0-9]*\)$/\1/p' "$run/qvsim.out" | head -1)
  [ -n "$port" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: qvsim did not start:" >&2
  cat "$run/qvsim.log" >&2
  exit 1
fi
printf '[defaults]\r\nuse_virtualstore=0\r\nhost_ip=127.0.0.1\r\nhost_port=%s\r\nalways_connect=1\r\nclient_session_port=0\r\nclient_query_port=0\r\n' \
  "$port" >"$run/quorvant.ini"
if [ -n "$extra" ]; then
  for file in "$extra"/*; do
    [ -f "$file" ] || continue
    case "$(basename "$file")" in
      quorvant.ini) grep -v '^\[' "$file" | sed 's/\r*$/\r/' >>"$run/quorvant.ini" ;;
      "Quorvantel Corporation.ini") cp "$file" "$run/config/quorvantel/" ;;
      *) cp "$file" "$run/" ;;
    esac
  done
fi

# The beeps are found in "Wav" under the current folder: the client runs in its program folder.
cp -r "$build/src/base_mfc/Wav" "$run/"
# The speech agent and its two libraries are loaded from the program folder only.
for lib in libqvvocastrand.so libVocaspeechW2K.so libVVDesktopTEInterface.so; do
  cp "$build/src/base_mfc/$lib" "$run/"
done
cd "$run"

echo "demo: qvsim serves the demo on 127.0.0.1 port $port; program folder $run"
if [ "$mode" = "display" ]; then
  "$build/src/base_mfc/quorvantel"
  exit 0
fi

"$build/src/base_mfc/quorvantel" &
pids+=($!)
connected=""
for _ in $(seq 1 200); do
  if grep -q "client connected!" "$run/quorvant.log" 2>/dev/null; then connected=1; break; fi
  sleep 0.1
done
if [ -z "$connected" ]; then
  echo "demo: the client did not sign on; its log: $run/quorvant.log" >&2
  exit 1
fi
sleep 2  # the sign-on screen is drawn
"$build/tools/qvshot/qvshot" "$run/signed-on.png"
echo "demo: screenshot of the signed-on screen: $run/signed-on.png"
# A normal session logs no error.
if grep -a ':\[e\] ' "$run/quorvant.log" >&2; then
  echo "demo: the client logged the errors above; its log: $run/quorvant.log" >&2
  exit 1
fi
