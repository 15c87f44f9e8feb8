#!/usr/bin/env bash
# Smoke test of the real window under Xvfb: the window and its limits, the shell drawn once its
# settings and capabilities are in (a screenshot is kept in BUILD_DIR/smoke/), the database that
# setup leaves, a fatal setup, a start without a display, real XDND drops reaching the page's
# drop routing, a window that stays responsive while the file manager takes its time to show a
# converted file, and a conversion killed, closed or stopped by a signal mid-job leaving nothing
# partial; a page whose web process is killed coming back (a message instead, when that keeps
# happening), a second start showing the running window instead of opening another, and one
# window also when a start finds no session-bus address, or the first start found none. The page
# reports on the console, which the window passes to its output, when the program is started
# with its trace switch (TARVOLIN_TRACE=1).
#   tests/smoke/window_smoke.sh BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: window_smoke.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
app="$build/tarvolin"
# shellcheck source=window_lib.sh
source "$here/window_lib.sh"
mkdir -p "$work/files/sub dir"

clip="$work/files/sub dir/clip one.mp4"
echo "not really a video" >"$clip"
unhandled="$work/files/unhandled.tvx"
head -c 64 /dev/urandom >"$unhandled"

# --- first start -------------------------------------------------------------------------
start_app
win=$(window_id)
check "a window titled Tarvolin appears" test -n "$win"
[ -n "$win" ] || finish
check "exactly one Tarvolin window" test "$(xdotool search --onlyvisible --name '^Tarvolin$' | wc -l)" -eq 1
check "the window opens at 1040x720" test "$(geometry)" = "1040x720"
check "the shell's settings and capabilities are answered" round_trip
check_shell_drawn "$build/smoke/window-shell.png"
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
# Reveal when done, answered by a stand-in file manager that holds the call until it is told to.
# The folder it would fall back to opening goes to a stand-in folder opener that notes it.
sqlite3 "$db" "INSERT OR REPLACE INTO settings (key, value) VALUES ('app.settings', '{\"revealWhenDone\":true}');"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$work/folders-opened.txt" >"$work/open-folder"
chmod +x "$work/open-folder"
printf '[Desktop Entry]\nType=Application\nName=Smoke folder opener\nExec=%s %%u\nMimeType=inode/directory;\nNoDisplay=true\n' \
  "$work/open-folder" >"$XDG_DATA_HOME/applications/smoke-folder.desktop"
printf '[Default Applications]\ninode/directory=smoke-folder.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
"$helper" file-manager "$work/file-manager.log" >"$work/file-manager.out" &
fm_pid=$!
pids+=("$fm_pid")
check "the stand-in file manager is on the session bus" wait_for ready "$work/file-manager.out" 10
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

out_uri="file://$work/files/sub%20dir/real%20clip%20"
check "the done output is shown in its folder by the file manager" \
  wait_for "show $out_uri" "$work/file-manager.log" 20

# The same line as the first drop's, so only lines written after this point count.
tail -n +"$(($(wc -l <"$err") + 1))" -f "$err" >"$work/after.log" &
pids+=($!)
# The file manager has not answered yet: the window still takes a drop and draws it.
drag_onto_page "$long"
check "a second drop lists the long video while the file manager is busy" \
  wait_for "tarvolin-page: files shown: 1" "$work/after.log" 20
check "the file manager had not answered meanwhile" bash -c "! grep -q answered '$work/file-manager.log'"
kill -USR1 "$fm_pid"
check "the file manager answers the held call" wait_for "answered 1" "$work/file-manager.log" 10
# A window that had waited for the answer on its main thread would have given up and opened
# the folder instead, before it could take the drop.
check "no folder was opened in the file manager's place" test ! -e "$work/folders-opened.txt"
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

# --- asked to stop mid-job (a logout, `kill`) ---------------------------------------------
# Sets `status` to the exit status of the program, waiting up to 30 seconds for it to end; one
# that does not end is killed and reported as 255.
wait_for_exit() {
  local i
  for ((i = 0; i < 300; i++)); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    kill -KILL "$app_pid"
    wait "$app_pid"
    status=255
    return
  fi
  wait "$app_pid"
  status=$?
}
for sig in TERM INT HUP; do
  start_app
  win=$(window_id)
  check "the program starts for a conversion stopped by SIG$sig" round_trip
  drag_onto_page "$long"
  check "a drop lists the long video (SIG$sig)" wait_for "tarvolin-page: files shown: 1" "$err" 20
  check "the long conversion is started (SIG$sig)" click_primary
  check "the conversion writes under its temporary name (SIG$sig)" wait_for_temporary
  kill -s "$sig" "$app_pid"
  wait_for_exit
  check "SIG$sig ends the program as that signal (status $status)" \
    test "$status" -eq $((128 + $(kill -l "$sig")))
  last_status=$(sqlite3 "$db" "SELECT status FROM jobs ORDER BY created_at DESC, rowid DESC LIMIT 1;")
  check "the conversion cut off by SIG$sig reads cancelled (got $last_status)" \
    test "$last_status" = "cancelled"
  check "SIG$sig leaves nothing partial ($(temporaries) temporaries)" \
    bash -c "test ! -e '$long_out' && test $(temporaries) -eq 0"
done

# --- a page whose web process ends, and a second start, while a conversion runs -----------
# Long enough to still run while its page is killed and the program is started again.
medium="$work/files/medium clip.mkv"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=40" -c:v mpeg4 -q:v 10 "$medium"
job_is() {
  test "$(sqlite3 "$db" "SELECT status FROM jobs WHERE name = '$1' ORDER BY created_at DESC, rowid DESC LIMIT 1;")" = "$2"
}
job_ids() { sqlite3 "$db" "SELECT id FROM jobs ORDER BY id;" | tr '\n' ' '; }
reloading="the page's web process ended (crashed): loading the page again"
start_app
win=$(window_id)
check "the program starts for a conversion whose page is killed" round_trip
drag_onto_page "$medium"
check "a drop lists the medium video" wait_for "tarvolin-page: files shown: 1" "$err" 20
check "the medium conversion is started" click_primary
check "the medium conversion runs" wait_until 30 job_is "medium clip.mkv" running
check "the page's web process is killed mid-conversion" kill_web_process
check "the window says it loads the page again" wait_for "$reloading" "$err" 30
check "the page loaded again answers the settings and capabilities" \
  wait_until 30 lines_at_least "tarvolin-page: ready" "$err" 2

# A second click on the menu entry: the running window comes back, hidden here so that its
# showing is seen; the second start opens nothing and leaves the jobs alone.
jobs_before=$(job_ids)
xdotool windowunmap "$win"
check "the running window is hidden before the second start" wait_until 10 window_hidden "$win"
timeout 30 "$app" >"$work/second-out.txt" 2>"$work/second-err.txt"
status=$?
check "a second start ends with status 0 (got $status)" test "$status" -eq 0
check "a second start writes nothing" bash -c "! test -s '$work/second-out.txt' && ! test -s '$work/second-err.txt'"
check "a second start shows the running window" wait_until 10 window_shown "$win"
check "a second start gives the running window the focus" wait_until 10 has_focus "$win"
check "a second start opens no window of its own ($(tarvolin_windows) shown)" test "$(tarvolin_windows)" -eq 1
# Without a session bus the data folder's lock tells that the program runs.
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" timeout 30 "$app" >"$work/nobus-out.txt" 2>"$work/nobus-err.txt"
status=$?
check "without a session bus a second start ends with status 0 (got $status)" test "$status" -eq 0
check "without a session bus a second start says Tarvolin is already running" \
  grep -qx "Tarvolin is already running" "$work/nobus-err.txt"
check "without a session bus a second start opens no window ($(tarvolin_windows) shown)" test "$(tarvolin_windows)" -eq 1
check "the second starts left the jobs as they were" test "$(job_ids)" = "$jobs_before"
check "the conversion goes on to done through the kill and the second starts" \
  wait_until 120 job_is "medium clip.mkv" done
check "the page loaded again shows the conversion done" \
  wait_until 30 line_after "$reloading" "tarvolin-page: job row done: medium clip.mkv" "$err"
close_app
check "the window whose page came back closes with status 0" test $? -eq 0

# --- a web process that keeps ending ------------------------------------------------------
# Two ends within a minute load the page again; the third shows a message, and nothing more
# is loaded.
start_app
win=$(window_id)
check "the program starts for repeated kills of its page" round_trip
for n in 1 2; do
  check "kill $n of the page's web process" kill_web_process
  check "after kill $n the page comes back" wait_until 30 lines_at_least "tarvolin-page: ready" "$err" $((n + 1))
done
check "kill 3 of the page's web process" kill_web_process
check "the third end within a minute shows a message instead of the page" \
  wait_for "the page's web process ended (crashed) 3 times within a minute: showing a message instead" "$err" 30
close_app
check "the window showing the message closes with status 0" test $? -eq 0
check "the page was loaded again only after the first two ends" \
  test "$(grep -cF "$reloading" "$err")" -eq 2 -a "$(grep -cF "tarvolin-page: ready" "$err")" -eq 3

# --- one window, also when a start finds no session-bus address ------------------------------
# Such a start gets a private bus of its own from GIO (started for this display) and is the
# first there; the data folder's lock still tells that the program runs. Its home is a folder
# of the test's, where that bus's address is noted.
mkdir -p "$work/home"
no_bus_address=(-u DBUS_SESSION_BUS_ADDRESS HOME="$work/home")
# The data folder's files, leaving out SQLite's shared-memory index, which readers write to.
data_state() { find "$XDG_DATA_HOME/app.tarvolin.desktop" ! -name '*-shm' -printf '%P %s %T@\n' | sort; }
# Whether process $1 has ended, or a second window has appeared.
ended_or_second_window() { ! kill -0 "$1" 2>/dev/null || test "$(tarvolin_windows)" -ge 2; }
# A start, with env(1) arguments $2..., while the window runs, named $1 in the checks: it ends
# with status 0, says the program is already running, opens no window and writes nothing.
refused_start() {
  local name=$1 pid before shown
  shift
  before=$(data_state)
  env "$@" "$app" >"$work/refused-out.txt" 2>"$work/refused-err.txt" &
  pid=$!
  pids+=("$pid")
  wait_until 30 ended_or_second_window "$pid"
  shown=$(tarvolin_windows)
  kill "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  check "$name ends with status 0 (got $status)" test "$status" -eq 0
  check "$name says Tarvolin is already running" \
    test "$(cat "$work/refused-err.txt")" = "Tarvolin is already running"
  check "$name writes nothing else" \
    bash -c "! test -s '$work/refused-out.txt' && test \"\$1\" = \"\$2\"" _ "$before" "$(data_state)"
  check "$name opens no window ($shown shown)" test "$shown" -eq 1
}
start_app
win=$(window_id)
check "the program starts on the session bus" round_trip
refused_start "a start without a session-bus address" "${no_bus_address[@]}"
close_app
check "the window on the session bus closes with status 0" test $? -eq 0
start_app "${no_bus_address[@]}"
win=$(window_id)
check "the program starts without a session-bus address" round_trip
refused_start "a start on the session bus after one without its address"
close_app
check "the window started without a session-bus address closes with status 0" test $? -eq 0

# --- a failing setup ---------------------------------------------------------------------
bad="$work/bad-data"
mkdir -p "$bad"
echo "not a folder" >"$bad/app.tarvolin.desktop"
XDG_DATA_HOME="$bad" TARVOLIN_TRACE=1 timeout 60 "$app" >"$work/bad-out.txt" 2>"$work/bad-err.txt"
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
