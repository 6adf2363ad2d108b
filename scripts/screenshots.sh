#!/usr/bin/env bash
# Makes the README's pictures from the real program: it starts Korvex with settings of its own on an
# X server of its own (Xvfb, with the openbox window manager), opens a sample page with the preview
# below it, then a small WebSite with the WebSites panel, and writes docs/pictures/*.png.
#
#   scripts/screenshots.sh            (sets up and builds first: the program and the test tool that
#                                      writes the WebSite file)
#
# Run it again when the windows change, and commit the pictures it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/docs/pictures

if [ -z "${KORVEX_SHOTS_INNER:-}" ]; then
  scripts/setup.sh --tests
  scripts/build.sh --tests korvex korvex_sitetool >/dev/null
  mkdir -p "$out"
  exec env KORVEX_SHOTS_INNER=1 scripts/with-xserver.sh -s '-screen 0 1100x720x24' "$0"
fi

# A folder of a plain name: the title bar and the preview's address bar show the page's path. One run
# at a time uses it; a run removes what an earlier one left.
work=/tmp/korvex-tour
rm -rf "$work"
mkdir -m 700 "$work"
openbox_pid=
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export KORVEX_HOME=$work/home
mkdir -p "$KORVEX_HOME"
openbox >/dev/null 2>&1 &
openbox_pid=$!
sleep 1

# The program's main window, once the same one has been shown for a second (the splash window and
# the window of the first moments come and go).
main_window() {
  local last=
  for _ in $(seq 60); do
    local id
    sleep 1
    id=$(xdotool search --onlyvisible --pid "$program" --name 'Korvex Professional 6 - ' 2>/dev/null | tail -n1 || true)
    if [ -n "$id" ] && [ "$id" = "$last" ]; then
      echo "$id"
      return 0
    fi
    last=$id
  done
  echo "screenshots: the main window did not come" >&2
  return 1
}

start() {
  build/korvex "$@" >/dev/null 2>&1 &
  program=$!
  # A window of the first moments can still go between finding and raising it: find it again then.
  for _ in 1 2 3; do
    win=$(main_window)
    if xdotool windowactivate --sync "$win" windowsize --sync "$win" 1100 720 windowmove --sync "$win" 0 0 2>/dev/null; then
      break
    fi
  done
  sleep 3
}

quit() {
  xdotool windowactivate --sync "$win" key ctrl+q 2>/dev/null || true
  wait "$program" || true
  program=
}

shoot() {
  import -window root "$work/shot.png"
  pngquant --force --quality 60-85 --output "$out/$1.png" "$work/shot.png" 2>/dev/null ||
    cp "$work/shot.png" "$out/$1.png"
}

# A first start writes the settings store; the preview panel belongs to the full window, which is
# switched on the way Edit > Preferences > PEXOR does it.
start
quit
editing="HKEY_CURRENT_USER\\Software\\Tolvane\\Korvex6\\Options\\Editing"
sqlite3 "$KORVEX_HOME/registry.db" <<SQL
INSERT OR REPLACE INTO vals(key, name, fold, kind, data)
  SELECT id, 'LowMemDoc', 'lowmemdoc', 4, 0 FROM key_paths WHERE path = '$editing';
INSERT OR REPLACE INTO vals(key, name, fold, kind, data)
  SELECT id, 'ShowPexor', 'showpexor', 4, 1 FROM key_paths WHERE path = '$editing';
SQL

mkdir -p "$work/harbour-cafe"
cat >"$work/harbour-cafe/index.htm" <<'HTML'
<!DOCTYPE html>
<html>
<head>
<title>Harbour Cafe</title>
<style>
body { font-family: sans-serif; margin: 1em 2em; }
h1 { color: #1d5b79; }
table { border-collapse: collapse; }
td, th { border: 1px solid #999; padding: 4px 10px; }
</style>
</head>
<body>
<h1>Harbour Cafe</h1>
<p>Fresh coffee and <b>home-made cakes</b> by the water, every day from 8 to 18.</p>
<h2>Menu</h2>
<table>
<tr><th>Coffee</th><td>2.40</td></tr>
<tr><th>Tea</th><td>2.10</td></tr>
<tr><th>Apple cake</th><td>3.50</td></tr>
</table>
<p><a href="contact.htm">How to find us</a></p>
</body>
</html>
HTML
printf '<html><head><title>Contact</title></head><body><p>Quay 4</p></body></html>\n' >"$work/harbour-cafe/contact.htm"

start "$work/harbour-cafe/index.htm"
shoot main-window
quit

# A small WebSite over the same pages, opened from the command line with its panel shown.
build/tests/website/korvex_sitetool create "$work/Harbour.kws" "$work/harbour-cafe" 127.0.0.1 21 user secret >/dev/null
start "$work/Harbour.kws"
# View > Resource Manager > Configurations > WebSites Configuration
xdotool windowactivate --sync "$win" key alt+v
sleep 0.5
xdotool key r o
sleep 0.5
xdotool key Down Down Return
sleep 2
shoot websites
quit
echo "screenshots: written to $out"
