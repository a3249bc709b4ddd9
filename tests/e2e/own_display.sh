# Sourced by a real-window test script: runs the script again on an X display of its own, started
# here. The pointer, the keyboard focus and the windows a search finds belong to the display, and
# tests running side by side on one display pressed keys in each other's windows.
if [ -z "${KORVANTA_OWN_DISPLAY:-}" ]; then
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$ready" 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$ready"' EXIT
  for _ in $(seq 200); do [ -s "$ready" ] && break; sleep 0.05; done
  [ -s "$ready" ] || { echo "Xvfb did not start" >&2; exit 1; }
  status=0
  KORVANTA_OWN_DISPLAY=1 DISPLAY=":$(cat "$ready")" "$0" "$@" || status=$?
  exit "$status"
fi
