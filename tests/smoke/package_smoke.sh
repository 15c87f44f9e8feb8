#!/usr/bin/env bash
# Checks the Debian package that scripts/package made from BUILD_DIR, without installing it:
# lintian finds no error, the desktop entry is valid, the package holds the program, PDFium, the
# icons and PDFium's licence texts where they belong, and depends on what the program runs. Then
# the program, started from the package unpacked into a temporary root under Xvfb, opens its
# window, draws the shell, reads a PDF with the PDFium beside it and ends with status 0 when the
# window is closed. The bundle icons the build drew are checked too.
#   tests/smoke/package_smoke.sh BUILD_DIR PACKAGE.deb
set -uo pipefail

build=$(cd "${1:?usage: package_smoke.sh BUILD_DIR PACKAGE.deb}" && pwd)
deb=$(realpath "${2:?usage: package_smoke.sh BUILD_DIR PACKAGE.deb}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=window_lib.sh
source "$here/window_lib.sh"

installed() { command -v "$1" >/dev/null; }
for tool in lintian desktop-file-validate dpkg-deb icns2png file; do
  check "$tool is installed" installed "$tool"
done

# --- the bundle icons --------------------------------------------------------------------
icons="$build/icons"
size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }
for row in "32x32.png 32x32" "128x128.png 128x128" "128x128@2x.png 256x256"; do
  set -- $row
  check "the bundle icon $1 is $2 ($(size_of "$icons/$1"))" test "$(size_of "$icons/$1")" = "$2"
done
check "icon.icns holds the 32 to 512 pixel pictures" bash -c \
  "icns2png -l '$icons/icon.icns' | grep -c -E \"'(il32|it32|ic08|ic09)' \" | grep -qx 4"
check "icon.ico is a Windows icon of 4 sizes" bash -c \
  "file -b '$icons/icon.ico' | grep -q '^MS Windows icon resource - 4 icons'"

# --- the package as a file ---------------------------------------------------------------
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1
status=$?
sed 's/^/  lintian: /' "$work/lintian.txt"
check "lintian reports no error (exit $status)" \
  bash -c "[ $status -eq 0 ] && ! grep -q '^E: ' '$work/lintian.txt'"
depends=$(dpkg-deb -f "$deb" Depends)
for package in ffmpeg libc6 libwebkit2gtk-4.1-0 libsqlite3-0; do
  check "the package depends on $package" grep -qE "(^|, )$package( |,|$)" <<<"$depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
lib="$root/usr/lib/tarvolin"
check "the program is in /usr/lib/tarvolin" test -x "$lib/tarvolin" -a ! -L "$lib/tarvolin"
check "libpdfium.so is beside the program" test -f "$lib/libpdfium.so"
check "/usr/bin/tarvolin leads to the program" test "$(readlink "$root/usr/bin/tarvolin")" = "../lib/tarvolin/tarvolin"
# Followed as they would be once installed, ffmpeg and ffprobe beside the program are the
# ffmpeg package's tools.
for tool in ffmpeg ffprobe; do
  target=$(realpath -m "/usr/lib/tarvolin/$(readlink "$lib/$tool")")
  check "$tool beside the program leads to the ffmpeg package's $target" \
    bash -c "[ '$target' = /usr/bin/$tool ] && dpkg -S /usr/bin/$tool | grep -q '^ffmpeg: '"
done
entry="$root/usr/share/applications/tarvolin.desktop"
check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$entry"
check "the desktop entry starts tarvolin with the tarvolin icon" \
  bash -c "grep -qx 'Exec=tarvolin' '$entry' && grep -qx 'Icon=tarvolin' '$entry'"
hicolor="$root/usr/share/icons/hicolor"
for row in "32x32 32x32" "128x128 128x128" "128x128@2 256x256"; do
  set -- $row
  check "the $1 theme icon is $2" test "$(size_of "$hicolor/$1/apps/tarvolin.png")" = "$2"
done
licenses="$root/usr/share/doc/tarvolin/pdfium-licenses"
check "PDFium's licence texts are kept" \
  test -s "$licenses/LICENSES/BSD-3-Clause.txt" -a -s "$licenses/LICENSES/Apache-2.0.txt" \
  -a -s "$licenses/BUILD_LICENSES/freetype.txt"
check "the copyright file points to them" grep -q "/usr/share/doc/tarvolin/pdfium-licenses/" \
  "$root/usr/share/doc/tarvolin/copyright"

# --- the program from the unpacked package -----------------------------------------------
pdf="$work/packaged sample.pdf"
echo '[{"text": [[72, 700, "From the package", 12, "F1"]]}, {}]' >"$work/pages.json"
python3 "$here/../dev/pdf_maker.py" "$pdf" "$work/pages.json"

app="$root/usr/bin/tarvolin"
start_app
win=$(window_id)
check "a window titled Tarvolin appears" test -n "$win"
[ -n "$win" ] || finish
check "the shell's settings and capabilities are answered" round_trip
check_shell_drawn "$build/smoke/package-shell.png"
check "the start page loads without a console error" bash -c "! grep -E 'CONSOLE( [A-Z]+)? ERROR' '$err'"
drag_onto_page "$pdf"
check "a dropped PDF is read: its pages are counted" \
  wait_for "tarvolin-page: pdf shown: packaged sample.pdf: 2 pages" "$err" 20
check "PDFium is loaded from beside the program" grep -qF "$lib/libpdfium.so" "/proc/$app_pid/maps"
close_app
check "closing the window ends the program with status 0" test $? -eq 0

finish
