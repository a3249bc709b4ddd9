# Sourced by the real-window test scripts: runs the script again under Xvfb when no display is set,
# and gives it a temporary folder `work` and data folder that go away when it ends.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
