#!/usr/bin/env bash
# A page loaded afresh after its web process was killed shows what a page that never died would
# show. The page's script (run at each load by korvanta-test, against korvanta-fakes) drives the
# window and asks this script, one line each, for what only the outside can do; each but the kill
# is answered "done" on the launcher's stdin:
#   "kill the web process"     as a crash or the out-of-memory killer would, once the load's part is done
#   "pause the services"       every fake service holds its answers...
#   "resume the services"      ...until now
#   "remove the account file"  as another copy of the program signing out on the same data folder
# The script's last word, printed by the test hook, is "ok" or what it saw instead.
#   fresh_page_window.sh <korvanta-test binary> <korvanta-fakes binary> <page script>
set -euo pipefail
launcher=$1 fakes=$2 script=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source=real_window_env.sh
source "$here/real_window_env.sh"
# Never the user's own keyring: a private session with a test keyring.
if [ -z "${KORVANTA_TEST_KEYRING:-}" ] && [ -z "${KORVANTA_FRESH_PAGE_SESSION:-}" ]; then
  status=0
  KORVANTA_FRESH_PAGE_SESSION=1 dbus-run-session -- "$root/scripts/with-test-keyring" "$0" "$@" || status=$?
  exit "$status"
fi

# The desktop's default browser only notes the addresses it is given.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened-pages.txt"\n' "$work" >"$work/browser"
chmod +x "$work/browser"
printf '[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n' \
  "$work/browser" >"$XDG_DATA_HOME/applications/test-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# The fakes serve until their stdin closes; they name where they listen first.
mkfifo "$work/fakes-in" "$work/fakes-out"
"$fakes" <"$work/fakes-in" >"$work/fakes-out" &
fakes_pid=$!
exec 4>"$work/fakes-in" 6<"$work/fakes-out"
while read -r -t 30 line <&6; do
  case "$line" in
    KORVANTA_*=*) export "${line?}" ;;
    origin*) break ;;
  esac
done
# Drained from here on, so the fakes never block on a full pipe.
cat <&6 >/dev/null 4>&- &

cat "$here/fresh_page_steps.js" "$script" >"$work/script.js"
mkfifo "$work/in" "$work/out"
KORVANTA_SMOKE_SCRIPT=$work/script.js setsid timeout 150 "$launcher" <"$work/in" >"$work/out" 2>"$work/stderr" 4>&- 6>&- &
launcher_pid=$!
exec 5>"$work/in" 3<"$work/out"
session=$(ps -o sid= -p "$launcher_pid" | tr -d " ")

finish() {
  kill -CONT "$fakes_pid" 2>/dev/null || true
  exec 4>&- 5>&-
  wait "$launcher_pid" || true
  for _ in $(seq 100); do pgrep -s "$session" >/dev/null || break; sleep 0.1; done
  wait "$fakes_pid" || true
}

verdict=""
while read -r -t 120 line <&3; do
  case "$line" in
    "kill the web process")
      web=$(pgrep -s "$session" -f WebKitWebProcess || true)
      [ "$(wc -w <<<"$web")" = 1 ] || { verdict="expected one web process, found: $web"; break; }
      kill -KILL "$web"
      echo "$line: done"
      continue ;;
    "pause the services") kill -STOP "$fakes_pid" ;;
    "resume the services") kill -CONT "$fakes_pid" ;;
    "remove the account file") rm "$XDG_DATA_HOME/com.korvanta.launcher/account.json" ;;
    "verdict "*) verdict=${line#verdict }; break ;;
    "SMOKE ERROR"*) verdict=$line; break ;;
    *) continue ;;
  esac
  echo "$line: done"
  echo done >&5
done
finish
[ "$verdict" = ok ] || tail -n 30 "$work/stderr" >&2
[ -n "$verdict" ] || verdict="no verdict from the page"
echo "$verdict"
[ "$verdict" = ok ]
