# Shared by the smoke tests of the real window; sourced, after the caller has set `app` to the
# program to start. Runs the calling script again under Xvfb and a D-Bus session of its own, keeps
# the program's data in a fresh folder, and gives the checks, waits and window handling.

if [ -z "${TARVOLIN_SMOKE_INNER:-}" ]; then
  export TARVOLIN_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi

smoke_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache" XDG_CONFIG_HOME="$work/xdg/config"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
db="$XDG_DATA_HOME/app.tarvolin.desktop/tarvolin.db"

passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok - $name"
  else
    failed=$((failed + 1)); echo "not ok - $name"
  fi
}
# Waits up to $3 seconds for the fixed string $1 in file $2.
wait_for() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -qF -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# Runs the command $2... every tenth of a second until it succeeds, for up to $1 seconds.
wait_until() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# Whether file $2 holds at least $3 lines with the fixed string $1.
lines_at_least() { test "$(grep -cF -- "$1" "$2" 2>/dev/null)" -ge "$3"; }
# Whether file $3 has a line with the fixed string $2 after the first line with the fixed string $1.
line_after() { awk -v m="$1" -v t="$2" 'seen && index($0, t) { found = 1 } index($0, m) { seen = 1 } END { exit !found }' "$3"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

cc -O1 -o "$work/smoke_helper" "$smoke_lib/smoke_helper.c" $(pkg-config --cflags --libs gtk+-3.0 x11) ||
  { echo "cannot build the smoke helper"; failed=1; finish; }
helper="$work/smoke_helper"

run=0
app_pid=""
# Starts the program in the background; arguments, when given, go to env(1) before it (say
# -u NAME to start it without that variable).
start_app() {
  run=$((run + 1))
  # One log of both streams: where WebKit writes the page's console is its own choice.
  err="$work/app$run.log"
  TARVOLIN_TRACE=1 env "$@" "$app" >"$err" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
}
# The id of the visible window titled exactly $1, waiting up to $2 seconds for it, and no longer
# than process $3 (when given) runs.
find_window() {
  local i id
  for ((i = 0; i < $2 * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ -z "${3:-}" ] || kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# The program's window; when it does not come, what the program said and whether it still runs,
# so that a failure tells its cause.
window_id() {
  find_window Tarvolin 60 "$app_pid" && return 0
  {
    if kill -0 "$app_pid" 2>/dev/null; then echo "# the program still runs, without a window"
    else echo "# the program has ended"; fi
    echo "# the last lines it wrote:"
    tail -n 40 "$err" | sed 's/^/#   /'
  } >&2
  return 1
}
# The page draws its content once the settings and capabilities are answered.
round_trip() { wait_for "tarvolin-page: ready" "$err" 30; }
# Closes the window as a window manager would and expects the program to end cleanly.
close_app() {
  "$helper" close "$win"
  local i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$app_pid"
}
# The number of visible windows titled Tarvolin, leaving out the 1x1 off-screen window that
# GTK maps for drag and drop once a drop has come, which carries the program's name too.
tarvolin_windows() {
  local id n=0
  for id in $(xdotool search --onlyvisible --name '^Tarvolin$' 2>/dev/null); do
    [ "$(xdotool getwindowgeometry "$id" | awk '/Geometry:/ {print $2}')" = "1x1" ] || n=$((n + 1))
  done
  echo "$n"
}
window_shown() { xdotool search --onlyvisible --name '^Tarvolin$' 2>/dev/null | grep -qx "$1"; }
window_hidden() { ! window_shown "$1"; }
has_focus() { test "$(xdotool getwindowfocus 2>/dev/null)" = "$1"; }
# Kills the program's web processes (the page's renderer), as a crash would; fails when the
# program has none.
kill_web_process() {
  local procs
  procs=$(pgrep -P "$app_pid" -f WebKitWebProcess) || return 1
  # shellcheck disable=SC2086
  kill -KILL $procs
}
geometry() { xdotool getwindowgeometry "$win" | awk '/Geometry:/ {print $2}'; }
# Takes a screenshot of the window into $1 and checks that the shell is drawn on it.
check_shell_drawn() {
  local shot=$1 colours
  sleep 0.5
  mkdir -p "$(dirname "$shot")"
  import -window "$win" "$shot"
  colours=$(convert "$shot" -format '%k' info: 2>/dev/null || echo 0)
  check "the screenshot is not blank ($colours colours)" test "$colours" -gt 16
  # The default theme under Xvfb is light: the sidebar and the content area in their palette colours.
  pixel() { convert "$shot" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null; }
  check "the sidebar is drawn ($(pixel 100 600))" test "$(pixel 100 600)" = "srgb(236,236,240)"
  check "the content area is drawn ($(pixel 700 600))" test "$(pixel 700 600)" = "srgb(245,245,247)"
}
# Drags the file $1 from the helper's window onto the page, with a real XDND drop.
drag_onto_page() {
  "$helper" drag 1100 800 "$1" &
  pids+=($!)
  find_window "smoke drag source" 5 >/dev/null
  xdotool mousemove 1160 860 mousedown 1
  local xy
  for xy in "1150 850" "1120 820" "1000 700" "800 500" "600 400" "520 380" "500 360"; do
    # shellcheck disable=SC2086
    xdotool mousemove $xy
    sleep 0.15
  done
  sleep 0.3
  xdotool mouseup 1
}
