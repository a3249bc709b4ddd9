#!/usr/bin/env bash
# Where the launcher's start-up time goes, against the floor of ../shared/bench: the median time of
# each step of the page, in ms from process start, over fresh starts under one Xvfb; first with no
# stored record, then with a stored one whose instance is the user's own ("Bench Alpha"), started once
# before. Its last line: when that stored screen is first painted, against the floor's first paint of
# the same run.
# The launcher must hold the KORVANTA_SMOKE_SCRIPT hook: the test build korvanta-test does.
#   bench/first-paint-timeline.sh [launcher binary, default build/korvanta-test] [runs, default 7]
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=$(realpath "${1:-build/korvanta-test}")
runs=${2:-7}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$launcher" "$runs"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
script=$PWD/bench/first_paint_timeline.js
# The floor, answering the same timeline script.
{ sed '/^static const char \*kScript =/,/^$/d' ../shared/bench/webkit_floor.c
} >"$work/floor.c"
python3 - "$script" "$work/floor.c" <<'PY'
import json, sys
script, floor = sys.argv[1], sys.argv[2]
body = "".join(line for line in open(script) if not line.startswith("//"))
text = open(floor).read().replace("#include <webkit2/webkit2.h>\n",
    "#include <webkit2/webkit2.h>\n\nstatic const char *kScript = " + json.dumps(body) + ";\n", 1)
open(floor, "w").write(text)
PY
cc -O2 "$work/floor.c" -o "$work/floor" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

steps() { # label command... -> "label<TAB>step<TAB>ms from start" lines
  local label=$1 start answer; shift
  start=$(date +%s%3N)
  answer=$("$@" 2>/dev/null || true)
  python3 -c '
import json, sys
try:
  answer = json.loads(sys.argv[3])
except ValueError:
  sys.exit(0)
for name, at in answer["steps"]:
  print("%s\t%s\t%d" % (sys.argv[1], name, at - int(sys.argv[2])))' "$label" "$start" "$answer"
}
# The stored record, written once by the page itself, then one start with it, after which the page
# keeps the screen it drew from it; every stored start begins from a copy of that storage.
for seed in seed_stored_instance keep_stored_screen; do
  env XDG_DATA_HOME="$work/stored" KORVANTA_SMOKE_SCRIPT="$PWD/bench/$seed.js" timeout 60 "$launcher" >/dev/null 2>&1
  sleep 2  # the page's storage is written to disk as its helper process ends
done
for run in $(seq "$runs"); do
  steps floor timeout 60 "$work/floor" >>"$work/steps.tsv"
  steps "floor, shared-memory frames" env WEBKIT_DISABLE_DMABUF_RENDERER=1 timeout 60 "$work/floor" >>"$work/steps.tsv"
  steps launcher env XDG_DATA_HOME="$work/data-$run" KORVANTA_SMOKE_SCRIPT="$script" timeout 60 "$launcher" >>"$work/steps.tsv"
  cp -a "$work/stored" "$work/stored-$run"
  steps "launcher, stored instance" env XDG_DATA_HOME="$work/stored-$run" KORVANTA_SMOKE_SCRIPT="$script" \
    timeout 60 "$launcher" >>"$work/steps.tsv"
done
python3 - "$work/steps.tsv" <<'PY'
import collections, statistics, sys
times = collections.defaultdict(list)
for line in open(sys.argv[1]):
  label, name, ms = line.rstrip("\n").split("\t")
  times[(label, name)].append(int(ms))
for label in ("floor", "floor, shared-memory frames", "launcher", "launcher, stored instance"):
  print(label + " (median ms from process start):")
  rows = sorted((statistics.median(v), name) for (l, name), v in times.items() if l == label)
  for ms, name in rows:
    print("  %6.0f  %s" % (ms, name))
median = lambda label, name: statistics.median(times[(label, name)]) if times[(label, name)] else None
floor = min(m for m in (median(l, "first contentful paint") for l in ("floor", "floor, shared-memory frames")) if m)
# The page marks the frame that first shows the stored record; a build without that mark draws it
# as the page is hydrated, and paints it a frame later (so its figure here is a little early).
stored = median("launcher, stored instance", "stored screen painted") or \
  median("launcher, stored instance", "page hydrated")
print("stored screen: launcher %d ms, floor first paint %d ms, ratio %.2fx" % (stored, floor, stored / floor))
PY
