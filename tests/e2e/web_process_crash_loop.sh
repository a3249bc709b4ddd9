#!/usr/bin/env bash
# A web process that dies at every load is not started again and again: after a few loads of the
# page in a row the window stops loading it and says so, no web process is left running, and its
# Reload button loads the page again.
#   web_process_crash_loop.sh <korvanta-test binary>
set -euo pipefail
launcher=$1
here=$(cd "$(dirname "$0")" && pwd)

# A display of its own: Reload is pressed with a key, which goes to the window that has the focus.
# shellcheck source=own_display.sh
source "$here/own_display.sh"
# shellcheck source=real_window_env.sh
source "$here/real_window_env.sh"

# The page's word and the launcher's own messages arrive in one stream, in order. The launcher runs
# until this script ends it: each step below waits on its own, and a load of the page on a busy
# machine may take a good part of a minute, so no fixed time for the whole run is right; the test
# runner's limit bounds it. The launcher leads a session of its own, ended with the script.
mkfifo "$work/output"
KORVANTA_SMOKE_SCRIPT="$here/web_process_crash_loop.js" setsid "$launcher" >"$work/output" 2>&1 &
launcher_pid=$!
# Its session may well be gone by then: a kill that finds nothing is no failure of the test.
trap 'kill -KILL -- -"$launcher_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
exec 3<"$work/output"

# The next load of the page ("page loaded") or the window's giving up ("gave up"); other lines are
# the toolkit's own and are passed over.
next() {
  while read -r -t 30 line <&3; do
    case "$line" in
      "page loaded") echo loaded; return ;;
      *"is not loaded again"*) echo "gave up"; return ;;
    esac
  done
  echo "nothing"
}

session=$(ps -o sid= -p "$launcher_pid" | tr -d " ")

# Each load of the page ends with its web process killed, as a crash at every load would end it.
loads=0
while [ "$loads" -le 10 ] && [ "$(next)" = loaded ]; do
  loads=$((loads + 1))
  web=$(pgrep -s "$session" -f WebKitWebProcess)
  [ "$(wc -w <<<"$web")" = 1 ] || { echo "expected one web process, found: $web" >&2; exit 1; }
  kill -KILL "$web"
done
echo "the page was loaded $loads times"
[ "$loads" -le 10 ] || { echo "the window loads its page again at every death of its web process" >&2; exit 1; }
if pgrep -s "$session" -f WebKitWebProcess >/dev/null; then
  echo "a web process was started after the window stopped loading its page" >&2
  exit 1
fi
kill -0 "$launcher_pid" || { echo "the launcher ended" >&2; exit 1; }

# Reload, pressed from the keyboard, loads the page again.
window=$(xdotool search --sync --all --onlyvisible --limit 1 --pid "$launcher_pid" --name .)
xdotool windowfocus --sync "$window" key Return
[ "$(next)" = loaded ] || { echo "Reload did not load the page again" >&2; exit 1; }
kill -TERM "$launcher_pid"
wait "$launcher_pid" || true
for _ in $(seq 100); do pgrep -s "$session" >/dev/null || break; sleep 0.1; done
