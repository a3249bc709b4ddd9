#!/usr/bin/env bash
# Journeys through the real window (files of web/tests/window): the shipped launcher driven by
# WebKitWebDriver, against korvanta-fakes, under Xvfb and in a D-Bus session with a test keyring.
# scripts/run-tests provides the D-Bus session; started alone, this script makes its own.
# A failed journey keeps a screenshot of the window and the program's console output in
# <artifacts folder>/<journey name>/.
#   window_journeys.sh <korvanta binary> <korvanta-fakes binary> <artifacts folder> [journey files, from web/...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# Each run on a display of its own: the pointer and the windows' stacking belong to the display,
# and journeys running side by side on one display moved each other's pointer.
if [ -z "${KORVANTA_JOURNEY_DISPLAY:-}" ]; then
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$ready" 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; rm -f "$ready"' EXIT
  for _ in $(seq 200); do [ -s "$ready" ] && break; sleep 0.05; done
  [ -s "$ready" ] || { echo "Xvfb did not start" >&2; exit 1; }
  status=0
  KORVANTA_JOURNEY_DISPLAY=1 DISPLAY=":$(cat "$ready")" "$0" "$@" || status=$?
  exit "$status"
fi
# Never the user's own keyring: without the test keyring, a private session with one.
if [ -z "${KORVANTA_TEST_KEYRING:-}" ] && [ -z "${KORVANTA_JOURNEY_SESSION:-}" ]; then
  exec env KORVANTA_JOURNEY_SESSION=1 dbus-run-session -- "$root/scripts/with-test-keyring" "$0" "$@"
fi

export KORVANTA_LAUNCHER=$1 KORVANTA_FAKES=$2 KORVANTA_JOURNEY_ARTIFACTS=$3
shift 3
cd "$root/web"
exec npx vitest run --config vitest.window.config.ts "$@"
