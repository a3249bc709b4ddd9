#!/usr/bin/env bash
# The console flood of bench/console_flood.js, in chromium with the fake bridge and in the real
# window; with --memory, the web process's memory under a flood in the real window, console open
# against the Home page shown (bench/page_console_memory.ts). Both under Xvfb. The real window runs
# the page script through the test-only KORVANTA_SMOKE_SCRIPT hook, which the test build
# korvanta-test holds: the shipped program with that hook linked in.
#   bench/page_console.sh [--memory] [launcher binary, default build/korvanta-test]
set -euo pipefail
cd "$(dirname "$0")/.."
runner=bench/page_console.ts
if [ "${1:-}" = --memory ]; then
  runner=bench/page_console_memory.ts
  shift
fi
launcher=${1:-build/korvanta-test}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" web/node_modules/.bin/vite-node "$runner" "$launcher"
fi
exec web/node_modules/.bin/vite-node "$runner" "$launcher"
