#!/bin/sh
# Draws the program's own pictures into data/pictures (run by hand when a drawing changes; the PNGs
# are committed). Needs ImageMagick's convert. data/pictures/README lists what each picture shows.
set -eu
out=$(cd "$(dirname "$0")/.." && pwd)/data/pictures
mkdir -p "$out"
# The tile behind the document area when no document is open: a quiet grey-blue diagonal weave.
convert -size 48x48 xc:'#5b6f86' \
  -stroke '#667b93' -strokewidth 6 -draw 'line 0,48 48,0' -draw 'line -24,24 24,-24' -draw 'line 24,72 72,24' \
  -stroke '#51647a' -strokewidth 2 -draw 'line 0,0 48,48' \
  -strip "$out/mainbackground.png"
