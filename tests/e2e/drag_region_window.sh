#!/usr/bin/env bash
# The drag region of the real window's bridge against the table that the browser journeys use
# (drag_cases.json), through the test-only KORVANTA_SMOKE_SCRIPT hook.
#   drag_region_window.sh <launcher binary>
set -euo pipefail
launcher=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=real_window_env.sh
source "$here/real_window_env.sh"
cases=$(tr -d '\n' < "$here/drag_cases.json")
awk -v cases="$cases" '{ sub(/__DRAG_CASES__/, cases); print }' "$here/drag_region_window.js" > "$work/drag.js"

output=$(KORVANTA_SMOKE_SCRIPT=$work/drag.js timeout 60 "$launcher" 2>"$work/stderr") || {
  echo "launcher failed with status $?" >&2
  cat "$work/stderr" >&2
  exit 1
}
echo "$output"
expected=$(grep -c '"selector"' "$here/drag_cases.json")
[ "$(grep -c '^ok ' <<<"$output")" = "$expected" ] || { echo "expected $expected passing cases" >&2; exit 1; }
