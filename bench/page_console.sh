#!/usr/bin/env bash
# The console flood of bench/console_flood.js, in chromium with the fake bridge and in the real
# window of the given launcher binary (one that runs KORVANTA_SMOKE_SCRIPT), under Xvfb.
#   bench/page_console.sh [launcher binary, default build/korvanta]
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=${1:-build/korvanta}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$launcher"
fi
exec web/node_modules/.bin/vite-node bench/page_console.ts "$launcher"
