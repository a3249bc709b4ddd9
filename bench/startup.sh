#!/usr/bin/env bash
# Start-up figures of the launcher under Xvfb:
#   - time from process start to the page's first contentful paint (several fresh starts);
#   - resident memory of the host process alone (web processes excluded) a few seconds after start;
#     the last line is its private memory (RssAnon).
# The paint time comes from the page itself, through the KORVANTA_SMOKE_SCRIPT hook that only the
# test build korvanta-test holds; it is the shipped program with that hook linked in.
#   bench/startup.sh [launcher binary, default build/korvanta-test] [runs, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=${1:-build/korvanta-test}
runs=${2:-5}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$launcher" "$runs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "first paint after process start (ms):"
for run in $(seq "$runs"); do
  data=$work/paint-$run
  start=$(date +%s%3N)
  answer=$(XDG_DATA_HOME=$data KORVANTA_SMOKE_SCRIPT=bench/first_paint.js timeout 60 "$launcher" 2>/dev/null)
  paint=$(sed -n 's/^{"paint":\([0-9.]*\)}$/\1/p' <<<"$answer")
  [ -n "$paint" ] || { echo "  run $run: no paint time ($answer)"; continue; }
  echo "  run $run: $(awk -v p="$paint" -v s="$start" 'BEGIN { printf "%.0f", p - s }')"
done

echo "host resident memory 3 s after start (MB):"
XDG_DATA_HOME=$work/rss "$launcher" 2>/dev/null &
pid=$!
sleep 3
# RssFile is mostly shared library pages (WebKit, JavaScriptCore, Mesa's software GL under Xvfb);
# RssAnon is the process's own memory, the figure held to 40 MB.
awk '/^(VmRSS|VmHWM|RssFile):/ { printf "  %s %.1f\n", $1, $2 / 1024 }' "/proc/$pid/status"
anon=$(awk '/^RssAnon:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")
kill "$pid"
wait "$pid" 2>/dev/null || true
awk -v a="$anon" 'BEGIN { printf "host RssAnon 3 s after start: %.1f MB, %.2fx the 40 MB cap\n", a, a / 40 }'
