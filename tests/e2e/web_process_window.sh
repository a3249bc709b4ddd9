#!/usr/bin/env bash
# The window gets its page back when the page's web process is killed, and the page loaded again
# shows a server that runs as running, with its Stop button (web_process_window.js).
#   web_process_window.sh <korvanta-test binary>
set -euo pipefail
launcher=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=real_window_env.sh
source "$here/real_window_env.sh"

mkfifo "$work/output"
KORVANTA_SMOKE_SCRIPT="$here/web_process_window.js" setsid timeout 60 "$launcher" >"$work/output" 2>"$work/stderr" &
exec 3<"$work/output"
read -r -t 30 line <&3 || { echo "no word from the page" >&2; cat "$work/stderr" >&2; exit 1; }
[ "$line" = "kill the web process" ] || { echo "unexpected: $line" >&2; exit 1; }

session=$(ps -o sid= -p $! | tr -d " ")
web=$(pgrep -s "$session" -f WebKitWebProcess)
[ "$(wc -w <<<"$web")" = 1 ] || { echo "expected one web process, found: $web" >&2; exit 1; }
kill -KILL "$web"

read -r -t 30 answer <&3 || { echo "the page did not come back" >&2; cat "$work/stderr" >&2; exit 1; }
echo "$answer"
[ "$answer" = '{"pill":"Online","stop":true}' ] || { echo "the page loaded again does not show the running server" >&2; exit 1; }
wait
# The helper processes write the page's storage as they end; the data folder goes once they have.
for _ in $(seq 100); do pgrep -s "$session" >/dev/null || break; sleep 0.1; done
