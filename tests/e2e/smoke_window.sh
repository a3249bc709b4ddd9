#!/usr/bin/env bash
# Starts the launcher's test build twice on a temporary data folder and runs a script in its page
# each time through its KORVANTA_SMOKE_SCRIPT hook.
#   smoke_window.sh <korvanta-test binary> <built page folder>
set -euo pipefail
launcher=$1
page=$2
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=real_window_env.sh
source "$here/real_window_env.sh"

# [path, sha256, content type] of every built file.
expected=$(cd "$page" && find . -type f | sort | while read -r file; do
  case $file in
    *.html) type=text/html ;; *.js) type=text/javascript ;; *.css) type=text/css ;; *.woff2) type=font/woff2 ;;
    *) type= ;;
  esac
  printf '["%s","%s","%s"],' "${file#.}" "$(sha256sum "$file" | cut -d' ' -f1)" "$type"
done)
token=$RANDOM$RANDOM
sed -e "s|__EXPECTED_ASSETS__|[${expected%,}]|" -e "s|__TOKEN__|$token|" "$here/smoke_first_run.js" > "$work/first.js"

run() {
  KORVANTA_SMOKE_SCRIPT=$1 timeout 60 "$launcher" 2>"$work/stderr" || {
    echo "launcher failed with status $?" >&2
    cat "$work/stderr" >&2
    return 1
  }
}

first=$(run "$work/first.js")
echo "$first"
second=$(run "$here/smoke_second_run.js")
echo "$second"

status=0
grep -q '^ok asset /index.html$' <<<"$first" || { echo "missing: the asset checks" >&2; status=1; }
for check in "page rendered" "page applied its style sheet" "network_info" "unknown command" "events from the runtime" "unlisted operation refused" \
    "navigation refused"; do
  grep -qx "ok $check" <<<"$first" || { echo "missing: $check" >&2; status=1; }
done
if grep -qE '^(FAIL|SMOKE ERROR)' <<<"$first"; then status=1; fi
[ "$second" = "storage $token" ] || { echo "local storage did not survive the restart" >&2; status=1; }
exit $status
