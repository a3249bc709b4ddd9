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

# Each run on a display of its own.
# shellcheck source=own_display.sh
source "$here/own_display.sh"
# Never the user's own keyring: without the test keyring, a private session with one.
if [ -z "${KORVANTA_TEST_KEYRING:-}" ] && [ -z "${KORVANTA_JOURNEY_SESSION:-}" ]; then
  exec env KORVANTA_JOURNEY_SESSION=1 dbus-run-session -- "$root/scripts/with-test-keyring" "$0" "$@"
fi

export KORVANTA_LAUNCHER=$1 KORVANTA_FAKES=$2 KORVANTA_JOURNEY_ARTIFACTS=$3
shift 3
cd "$root/web"
exec npx vitest run --config vitest.window.config.ts "$@"
