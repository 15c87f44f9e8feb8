#!/usr/bin/env bash
# Smoke test of the real window under Xvfb: the window and its limits, the shell drawn once its
# settings and capabilities are in (a screenshot is kept in BUILD_DIR/smoke/), the database that
# setup leaves, a fatal setup, a start without a display, real XDND drops reaching the page's
# drop routing, and a conversion killed or closed mid-job leaving nothing partial. The page
# reports on the console, which the window passes to its output.
#   tests/smoke/window_smoke.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: window_smoke.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TARVOLIN_SMOKE_INNER:-}" ]; then
  export TARVOLIN_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$build"
fi

app="$build/tarvolin"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache" XDG_CONFIG_HOME="$work/xdg/config"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$work/files/sub dir"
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
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

cc -O1 -o "$work/smoke_helper" "$here/smoke_helper.c" $(pkg-config --cflags --libs gtk+-3.0 x11) ||
  { echo "cannot build the smoke helper"; failed=1; finish; }
helper="$work/smoke_helper"

clip="$work/files/sub dir/clip one.mp4"
echo "not really a video" >"$clip"
unhandled="$work/files/unhandled.tvx"
head -c 64 /dev/urandom >"$unhandled"

run=0
app_pid=""
start_app() {
  run=$((run + 1))
  # One log of both streams: where WebKit writes the page's console is its own choice.
  err="$work/app$run.log"
  "$app" >"$err" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
}
# The id of the visible window titled exactly $1, waiting up to $2 seconds for it.
find_window() {
  local i id
  for ((i = 0; i < $2 * 10; i++)); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
window_id() { find_window Tarvolin 20; }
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
geometry() { xdotool getwindowgeometry "$win" | awk '/Geometry:/ {print $2}'; }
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

# --- first start -------------------------------------------------------------------------
start_app
win=$(window_id)
check "a window titled Tarvolin appears" test -n "$win"
[ -n "$win" ] || finish
check "exactly one Tarvolin window" test "$(xdotool search --onlyvisible --name '^Tarvolin$' | wc -l)" -eq 1
check "the window opens at 1040x720" test "$(geometry)" = "1040x720"
check "the shell's settings and capabilities are answered" round_trip
sleep 0.5
mkdir -p "$build/smoke"
shot="$build/smoke/window-shell.png"
import -window "$win" "$shot"
colours=$(convert "$shot" -format '%k' info: 2>/dev/null || echo 0)
check "the screenshot is not blank ($colours colours)" test "$colours" -gt 16
# The default theme under Xvfb is light: the sidebar and the content area in their palette colours.
pixel() { convert "$shot" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null; }
check "the sidebar is drawn ($(pixel 100 600))" test "$(pixel 100 600)" = "srgb(236,236,240)"
check "the content area is drawn ($(pixel 700 600))" test "$(pixel 700 600)" = "srgb(245,245,247)"
check "the start page loads without a console error" bash -c "! grep -E 'CONSOLE( [A-Z]+)? ERROR' '$err'"
xdotool windowsize "$win" 600 400
sleep 0.5
check "the window cannot be shrunk below 820x560 (got $(geometry))" test "$(geometry)" = "820x560"
xdotool windowsize "$win" 1040 720
sleep 0.5

# --- drag and drop -----------------------------------------------------------------------
drag_onto_page "$clip"
check "a dropped video reaches the page's drop routing" \
  wait_for "tarvolin-page: drop routed: 1 media, 0 pdf, 0 images, 0 skipped" "$err" 10

close_app
check "closing the window ends the program with status 0" test $? -eq 0

# --- the database setup left -------------------------------------------------------------
check "the database is in WAL mode" test "$(sqlite3 "$db" 'PRAGMA journal_mode;')" = "wal"
check "the database's user version is 1" test "$(sqlite3 "$db" 'PRAGMA user_version;')" = "1"
sqlite3 "$db" "INSERT INTO jobs (id, input, name, target, status, created_at) VALUES
  ('q1', '/in/a.mp4', 'a.mp4', 'webm', 'queued', 1),
  ('r1', '/in/b.mp4', 'b.mp4', 'mp3', 'running', 2),
  ('d1', '/in/c.mp4', 'c.mp4', 'gif', 'done', 3);"
start_app
win=$(window_id)
check "the program starts again" round_trip
drag_onto_page "$unhandled"
check "a dropped file no page takes is counted as skipped" \
  wait_for "tarvolin-page: drop routed: 0 media, 0 pdf, 0 images, 1 skipped" "$err" 10
check "jobs left queued or running read cancelled after a restart" \
  test "$(sqlite3 "$db" "SELECT id || '=' || status FROM jobs ORDER BY id;" | tr '\n' ' ')" = "d1=done q1=cancelled r1=cancelled "
[ -n "$win" ] && close_app

# --- a conversion from a real drop, then a kill mid-job -----------------------------------
real="$work/files/sub dir/real clip.mp4"
long="$work/files/long clip.mkv"
ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=2" -f lavfi -i "sine=duration=2" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$real"
# Long enough that its conversion still runs when the program is killed.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=300" -c:v mpeg4 -q:v 10 "$long"
# Clicks the page's primary button: the centre of the accent-coloured pixels right of the sidebar
# (the button's fill outweighs the selected chip's border).
click_primary() {
  local n x y
  import -window "$win" "$work/click.png"
  convert "$work/click.png" -crop +240+0 +repage txt:- | grep '#2563EB' | cut -d: -f1 >"$work/accent.txt"
  n=$(wc -l <"$work/accent.txt")
  [ "$n" -ge 500 ] || return 1
  x=$(cut -d, -f1 "$work/accent.txt" | sort -n | sed -n "$((n / 2 + 1))p")
  y=$(cut -d, -f2 "$work/accent.txt" | sort -n | sed -n "$((n / 2 + 1))p")
  xdotool mousemove --window "$win" $((x + 240)) "$y" click 1
}
start_app
win=$(window_id)
check "the program starts for a conversion" round_trip
drag_onto_page "$real"
check "a real drop lists the probed video on the Convert page" wait_for "tarvolin-page: files shown: 1" "$err" 20
check "the start button is pressed" click_primary
check "the dropped video converts to a done row" wait_for "tarvolin-page: job row done: real clip.mp4" "$err" 60
check "the conversion wrote its output beside the input" test -s "$work/files/sub dir/real clip (1).mp4"
sleep 0.3
import -window "$win" "$build/smoke/window-convert-done.png"
check "the done row's screenshot is written" test -s "$build/smoke/window-convert-done.png"

# The same line as the first drop's, so only lines written after this point count.
tail -n +"$(($(wc -l <"$err") + 1))" -f "$err" >"$work/after.log" &
pids+=($!)
drag_onto_page "$long"
check "a second drop lists the long video" wait_for "tarvolin-page: files shown: 1" "$work/after.log" 20
check "the long conversion is started" click_primary
check "no ffmpeg outlives the window killed mid-job" \
  python3 "$here/../support/orphans.py" "$app_pid" --count 1 --timeout 30 --within 1
wait "$app_pid" 2>/dev/null

# The killed conversion wrote only under its hidden temporary name; the next start removes it.
temporaries() { find "$work/files" -maxdepth 1 -name '.tarvolin-part-*' | wc -l; }
long_out="$work/files/long clip.mp4"
check "the killed conversion left no file under its final name" test ! -e "$long_out"
check "the killed conversion left its temporary ($(temporaries))" test "$(temporaries)" -ge 1
start_app
win=$(window_id)
check "the program starts again after the kill" round_trip
check "the start removed the killed job's temporary ($(temporaries) left)" test "$(temporaries)" -eq 0

# --- closing the window mid-job ------------------------------------------------------------
drag_onto_page "$long"
check "a drop after the restart lists the long video" wait_for "tarvolin-page: files shown: 1" "$err" 20
check "the long conversion is started again" click_primary
wait_for_temporary() {
  local i
  for ((i = 0; i < 300; i++)); do
    [ "$(temporaries)" -ge 1 ] && return 0
    sleep 0.1
  done
  return 1
}
check "the conversion writes under its temporary name" wait_for_temporary
close_app
check "closing the window mid-conversion ends the program with status 0" test $? -eq 0
last_status=$(sqlite3 "$db" "SELECT status FROM jobs ORDER BY created_at DESC, rowid DESC LIMIT 1;")
check "the conversion cut off by the close reads cancelled (got $last_status)" \
  test "$last_status" = "cancelled"
check "the close leaves nothing partial ($(temporaries) temporaries)" \
  bash -c "test ! -e '$long_out' && test $(temporaries) -eq 0"

# --- a failing setup ---------------------------------------------------------------------
bad="$work/bad-data"
mkdir -p "$bad"
echo "not a folder" >"$bad/app.tarvolin.desktop"
XDG_DATA_HOME="$bad" timeout 60 "$app" >"$work/bad-out.txt" 2>"$work/bad-err.txt"
status=$?
check "a failing setup exits with code 101 (got $status)" test "$status" -eq 101
# The system's text for "a file is in the way" is EEXIST or ENOTDIR, by how the folder is made.
check "a failing setup prints the fatal message" grep -qxE \
  "Failed to setup app: error encountered during setup hook: (File exists \(os error 17\)|Not a directory \(os error 20\))" \
  "$work/bad-err.txt"
check "a failing setup serves nothing" bash -c "! grep -q 'tarvolin-page:' '$work/bad-err.txt' '$work/bad-out.txt'"

# --- no display --------------------------------------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$app" >"$work/nodisplay-out.txt" 2>"$work/nodisplay-err.txt"
status=$?
check "without a display the program exits with code 101 (got $status)" test "$status" -eq 101
check "without a display the program says so" \
  grep -qx "error while running Tarvolin: cannot open display: " "$work/nodisplay-err.txt"

finish
