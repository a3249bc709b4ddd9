#!/usr/bin/env bash
# A web process that dies at every load is not started again and again: after a few loads of the
# page in a row the window stops loading it and says so, and no web process is left running.
#   web_process_crash_loop.sh <korvanta-test binary>
set -euo pipefail
launcher=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=real_window_env.sh
source "$here/real_window_env.sh"

mkfifo "$work/output"
KORVANTA_SMOKE_SCRIPT="$here/web_process_crash_loop.js" setsid timeout 60 "$launcher" >"$work/output" 2>"$work/stderr" &
launcher_pid=$!
exec 3<"$work/output"

gave_up() { grep -qs "is not loaded again" "$work/stderr"; }

# Each load of the page ends with its web process killed, as a crash at every load would end it.
# The next line (a load) or the window's giving up is waited for, up to 30 s each.
next_load() {
  for _ in $(seq 150); do
    gave_up && return 1
    read -r -t 0.2 line <&3 && return 0
  done
  return 1
}
loads=0
while [ "$loads" -le 10 ] && next_load; do
  [ "$line" = "page loaded" ] || { echo "unexpected: $line" >&2; exit 1; }
  loads=$((loads + 1))
  session=$(ps -o sid= -p "$launcher_pid" | tr -d " ")
  web=$(pgrep -s "$session" -f WebKitWebProcess)
  [ "$(wc -w <<<"$web")" = 1 ] || { echo "expected one web process, found: $web" >&2; exit 1; }
  kill -KILL "$web"
done

gave_up || { echo "the window loaded its page $loads times, once at every death of its web process" >&2; exit 1; }
echo "the page was loaded $loads times"
if pgrep -s "$session" -f WebKitWebProcess >/dev/null; then
  echo "a web process was started after the window stopped loading its page" >&2
  exit 1
fi
kill -0 "$launcher_pid" || { echo "the launcher ended" >&2; cat "$work/stderr" >&2; exit 1; }
kill -TERM "$launcher_pid"
wait "$launcher_pid" || true
for _ in $(seq 100); do pgrep -s "$session" >/dev/null || break; sleep 0.1; done
