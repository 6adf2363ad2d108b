#!/usr/bin/env bash
# Draws the program's own pictures into data/pictures (run by hand when a drawing changes; the PNGs
# are committed). Needs ImageMagick's convert and the DejaVu fonts (fonts-dejavu-core).
# data/pictures/README lists what each picture, and each glyph of the strip, shows.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/data/pictures
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The tile behind the document area when no document is open: a quiet grey-blue diagonal weave.
convert -size 48x48 xc:'#5b6f86' \
  -stroke '#667b93' -strokewidth 6 -draw 'line 0,48 48,0' -draw 'line -24,24 24,-24' -draw 'line 24,72 72,24' \
  -stroke '#51647a' -strokewidth 2 -draw 'line 0,0 48,48' \
  -strip "$out/mainbackground.png"

# --- the glyph strip: 136 pictures of 16 by 16 on a transparent ground, index = position ---------

ink='#33404f'
page=(-fill white -stroke "$ink" -strokewidth 1 -draw 'polygon 3.5,1.5 9.5,1.5 12.5,4.5 12.5,14.5 3.5,14.5'
      -fill none -draw 'polyline 9.5,1.5 9.5,4.5 12.5,4.5')
smallpage=(-fill white -stroke "$ink" -strokewidth 1 -draw 'polygon 1.5,1.5 6.5,1.5 8.5,3.5 8.5,10.5 1.5,10.5')
folder=(-fill '#e8b830' -stroke '#8a6410' -strokewidth 1 -draw 'polygon 1.5,3.5 6.5,3.5 7.5,4.5 14.5,4.5 14.5,13.5 1.5,13.5')
disk=(-fill '#3a6ea5' -stroke '#1d3a5c' -strokewidth 1 -draw 'roundrectangle 1.5,1.5 14.5,14.5 1,1'
      -stroke none -fill white -draw 'rectangle 4,2 11,7' -fill '#1d3a5c' -draw 'rectangle 5,10 10,14')
globe=(-fill '#4aa3df' -stroke '#1f5f8b' -strokewidth 1 -draw 'circle 8,8 8,1.5' -fill none
       -draw 'ellipse 8,8 3,6.5 0,360' -draw 'line 1.5,8 14.5,8')
smallglobe=(-fill '#4aa3df' -stroke '#1f5f8b' -strokewidth 1 -draw 'circle 11.5,11.5 11.5,7.5' -fill none
            -draw 'line 7.5,11.5 15.5,11.5' -draw 'ellipse 11.5,11.5 1.8,4 0,360')
cross=(-stroke '#c0282d' -strokewidth 2 -draw 'line 10,10 15,15' -draw 'line 15,10 10,15')
plus=(-stroke '#2e8b3a' -strokewidth 2 -draw 'line 12,9 12,15' -draw 'line 9,12 15,12')
clipboard=(-fill '#b07a3c' -stroke '#5c3b14' -strokewidth 1 -draw 'roundrectangle 2.5,2.5 13.5,15.5 1,1'
           -fill white -stroke "$ink" -draw 'rectangle 4.5,4.5 11.5,13.5' -fill '#888' -stroke none -draw 'rectangle 6,1 9,3')
grid=(-fill white -stroke "$ink" -strokewidth 1 -draw 'rectangle 1.5,2.5 14.5,13.5'
      -draw 'line 1.5,6.5 14.5,6.5' -draw 'line 1.5,10.5 14.5,10.5' -draw 'line 6.5,2.5 6.5,13.5' -draw 'line 10.5,2.5 10.5,13.5')
button=(-fill '#dcdcdc' -stroke "$ink" -strokewidth 1 -draw 'roundrectangle 0.5,4.5 15.5,11.5 2,2')
field=(-fill white -stroke "$ink" -strokewidth 1 -draw 'rectangle 0.5,4.5 15.5,11.5')
window=(-fill white -stroke "$ink" -strokewidth 1 -draw 'rectangle 1.5,2.5 14.5,13.5' -fill '#3a6ea5' -draw 'rectangle 1.5,2.5 14.5,5.5')

# A letter (or a few) in the glyph: text colour, point size, text.
label() { printf '%s\n' -fill "$1" -stroke none -font DejaVu-Sans-Bold -pointsize "$2" -gravity center -annotate +0+0 "$3" -gravity northwest; }
# A rounded tile in a colour with a short white text: for the tag and document commands.
tile() { printf '%s\n' -fill "$1" -stroke none -draw 'roundrectangle 0.5,1.5 15.5,14.5 3,3'; label white "$2" "$3"; }

g() {
  local index=$1
  shift
  convert -size 16x16 xc:none "$@" -strip "$tmp/$(printf %03d "$index").png"
}
gt() { # glyph from a tile: index colour size text
  local index=$1
  mapfile -t args < <(tile "$2" "$3" "$4")
  g "$index" "${args[@]}"
}
gl() { # glyph from a bare label: index colour size text
  local index=$1
  mapfile -t args < <(label "$2" "$3" "$4")
  g "$index" "${args[@]}"
}

# Indexes no command uses yet: a small grey dot.
for i in $(seq 0 135); do
  g "$i" -fill '#9aa3ad' -stroke none -draw 'circle 8,8 8,6'
done

g 0 "${page[@]}" -fill '#f5c400' -stroke none -draw 'polygon 12,0 13,3 16,3 13.5,5 14.5,8 12,6 9.5,8 10.5,5 8,3 11,3'
g 1 "${folder[@]}" -fill '#f6d66e' -stroke '#8a6410' -draw 'polygon 3.5,7.5 15.5,7.5 13.5,13.5 1.5,13.5'
g 2 "${folder[@]}" "${smallglobe[@]}"
g 3 "${folder[@]}" -stroke '#2e8b3a' -strokewidth 2 -draw 'line 11,6 11,14' -fill '#2e8b3a' -stroke none -draw 'polygon 7,11 15,11 11,16'
g 4 "${disk[@]}"
g 5 "${disk[@]}" "${smallglobe[@]}"
g 6 "${disk[@]}" -stroke '#7a4a12' -strokewidth 2 -draw 'line 8,15 15,8' -fill '#f0c080' -stroke none -draw 'polygon 7,16 8,13 10,15'
g 7 -fill '#3a6ea5' -stroke '#1d3a5c' -draw 'roundrectangle 4.5,0.5 15.5,11.5 1,1' -draw 'roundrectangle 0.5,4.5 11.5,15.5 1,1' -stroke none -fill white -draw 'rectangle 3,5 9,9' -fill '#1d3a5c' -draw 'rectangle 4,12 8,15'
g 8 "${globe[@]}" "${cross[@]}"
g 9 "${window[@]}" -fill '#2e8b3a' -stroke none -draw 'polygon 6,7 6,12 11,9.5'
g 10 -fill white -stroke "$ink" -draw 'rectangle 4.5,1.5 11.5,6.5' -fill '#aab2bd' -draw 'roundrectangle 1.5,6.5 14.5,12.5 1,1' -fill white -draw 'rectangle 4.5,10.5 11.5,15.5'
g 13 -fill none -stroke "$ink" -strokewidth 1.5 -draw 'circle 4.5,12 4.5,9.5' -draw 'circle 11.5,12 11.5,9.5' -strokewidth 1.2 -draw 'line 6,10 12,1' -draw 'line 10,10 4,1'
g 14 "${smallpage[@]}" -fill white -stroke "$ink" -draw 'polygon 7.5,5.5 12.5,5.5 14.5,7.5 14.5,14.5 7.5,14.5'
g 15 "${clipboard[@]}"
g 16 -fill '#dceefb' -stroke "$ink" -strokewidth 1.5 -draw 'circle 6.5,6.5 6.5,2' -strokewidth 2.5 -draw 'line 10,10 14.5,14.5'
g 17 -fill '#dceefb' -stroke "$ink" -strokewidth 1.5 -draw 'circle 5.5,5.5 5.5,2' -strokewidth 2 -draw 'line 8,8 11,11' -stroke '#2e8b3a' -strokewidth 1.5 -fill none -draw 'polyline 9,14.5 14.5,14.5 14.5,9' -fill '#2e8b3a' -stroke none -draw 'polygon 12,9 17,9 14.5,6'
mapfile -t abc < <(label '#1d3a5c' 7 'ABC'); g 18 "${abc[@]/-gravity center/-gravity north}" -stroke '#2e8b3a' -strokewidth 2 -fill none -draw 'polyline 4,11 7,14 13,8'
g 19 -fill '#7a3a8c' -stroke '#3d1d46' -draw 'roundrectangle 2.5,1.5 13.5,14.5 1,1' -fill white -stroke none -draw 'rectangle 4,3 12,6'
g 20 -fill '#aab2bd' -stroke "$ink" -strokewidth 1 -draw 'circle 8,8 8,2.5' -fill white -draw 'circle 8,8 8,5.5' -stroke "$ink" -strokewidth 2 -draw 'line 8,0 8,3' -draw 'line 8,13 8,16' -draw 'line 0,8 3,8' -draw 'line 13,8 16,8'
g 21 -fill '#dcdcdc' -stroke "$ink" -draw 'rectangle 0.5,4.5 15.5,11.5' -fill '#3a6ea5' -stroke none -draw 'rectangle 2,6 5,10' -draw 'rectangle 7,6 10,10' -draw 'rectangle 12,6 14,10'
g 22 "${window[@]}" -fill '#dceefb' -stroke "$ink" -draw 'rectangle 1.5,5.5 6.5,13.5'
g 23 "${window[@]}" -stroke "$ink" -draw 'line 8,6 8,13' -draw 'line 2,10 14,10'
g 24 -fill '#9fd3f5' -stroke "$ink" -draw 'rectangle 0.5,2.5 15.5,13.5' -fill '#3f9a4a' -stroke none -draw 'polygon 1,13 6,7 10,11 12,9 15,13' -fill '#f5c400' -draw 'circle 11.5,5.5 11.5,4'
g 26 -fill '#f5c400' -stroke '#8a6410' -draw 'circle 4.5,8 4.5,4' -draw 'rectangle 8,7 15,9' -draw 'rectangle 12,9 13,12' -fill white -draw 'circle 4.5,8 4.5,6.5'
g 27 -fill '#aab2bd' -stroke "$ink" -draw 'rectangle 1.5,1.5 14.5,10.5' -fill '#9fd3f5' -draw 'rectangle 3.5,3.5 12.5,8.5' -fill '#aab2bd' -draw 'rectangle 4.5,12.5 11.5,14.5'
g 28 "${globe[@]}"
g 29 "${window[@]}" -fill white -stroke "$ink" -draw 'ellipse 8,9.5 5,3 0,360' -fill "$ink" -draw 'circle 8,9.5 8,8'
g 30 "${clipboard[@]}" -stroke "$ink" -draw 'line 6,7 10,7' -draw 'line 6,9.5 10,9.5' -draw 'line 6,12 9,12'
g 31 "${page[@]}" "${smallglobe[@]}"
g 32 -fill '#4a5568' -stroke "$ink" -draw 'roundrectangle 0.5,3.5 15.5,12.5 2,2' -fill white -stroke none -draw 'circle 4.5,8 4.5,6' -draw 'circle 11.5,8 11.5,6'
gl 33 '#7a3a8c' 9 '<>'
g 34 -fill '#c0282d' -stroke '#5c1214' -draw 'rectangle 0.5,5.5 15.5,14.5' -fill none -draw 'rectangle 5.5,2.5 10.5,5.5' -stroke '#f5c400' -draw 'line 0.5,9.5 15.5,9.5'
gl 35 '#1d3a5c' 13 '©'
gt 36 '#2a7f6f' 10 'N'
g 37 -fill '#9fd3f5' -stroke "$ink" -draw 'rectangle 0.5,2.5 15.5,13.5' -fill '#3f9a4a' -stroke none -draw 'polygon 1,13 6,7 10,11 12,9 15,13' -fill '#f5c400' -draw 'circle 11.5,5.5 11.5,4'
g 38 -fill none -stroke '#3a6ea5' -strokewidth 2 -draw 'roundrectangle 1,5 9,11 3,3' -draw 'roundrectangle 7,5 15,11 3,3'
g 39 -fill white -stroke '#c0282d' -strokewidth 1.5 -draw 'circle 8,8 8,1.5' -fill '#c0282d' -draw 'circle 8,8 8,4.5' -fill white -stroke none -draw 'circle 8,8 8,6.5'
gl 40 '#5a6b2e' 8 '<!'
g 41 -stroke "$ink" -strokewidth 1 -draw 'line 3,3 13,3' -draw 'line 3,13 13,13' -stroke '#3a6ea5' -strokewidth 3 -draw 'line 0,8 16,8'
g 42 -fill "$ink" -stroke none -draw 'circle 2.5,3.5 2.5,2' -draw 'circle 2.5,8 2.5,6.5' -draw 'circle 2.5,12.5 2.5,11' -stroke "$ink" -strokewidth 1 -draw 'line 6,3.5 15,3.5' -draw 'line 6,8 15,8' -draw 'line 6,12.5 15,12.5'
gt 43 '#3a6ea5' 8 'DL'
g 45 -fill '#e07b39' -stroke '#7a3a12' -draw 'polygon 8,1.5 14.5,4.5 14.5,11.5 8,14.5 1.5,11.5 1.5,4.5' -fill none -draw 'polyline 1.5,4.5 8,7.5 14.5,4.5' -draw 'line 8,7.5 8,14.5'
g 48 -fill '#f0e0c0' -stroke '#7a5a2a' -draw 'ellipse 8,8 7,6.5 0,360' -stroke none -fill '#c0282d' -draw 'circle 5,5 5,3.5' -fill '#2e8b3a' -draw 'circle 10,4.5 10,3' -fill '#3a6ea5' -draw 'circle 12,9 12,7.5' -fill '#f5c400' -draw 'circle 5,10 5,8.5'
g 49 "${page[@]}" -fill '#3a6ea5' -stroke none -draw 'rectangle 5,6 11,9' -fill '#c0282d' -draw 'rectangle 5,10 11,13'
g 50 -fill '#3a6ea5' -stroke '#1d3a5c' -draw 'circle 8,8 8,1' -fill white -stroke none -draw 'rectangle 7,7 9,12' -draw 'circle 8,4.5 8,3.5'
g 51 -fill '#f5c400' -stroke '#8a6410' -draw 'polygon 10,1 11.5,5 15.5,5 12.5,7.5 13.5,11.5 10,9 6.5,11.5 7.5,7.5 4.5,5 8.5,5' -stroke '#3a6ea5' -strokewidth 1 -draw 'line 0,10 5,10' -draw 'line 1,13 6,13' -draw 'line 2,16 7,16'
gl 52 '#1d3a5c' 13 'A'
gl 53 '#000000' 13 'B'
mapfile -t it < <(label '#000000' 13 'I'); g 54 "${it[@]/DejaVu-Sans-Bold/DejaVu-Serif-Bold-Italic}"
g 55 -fill black -stroke none -font DejaVu-Sans-Bold -pointsize 12 -gravity north -annotate +0-1 'U' -gravity northwest -stroke black -strokewidth 1 -draw 'line 3,14.5 13,14.5'
gl 56 '#1d3a5c' 13 'H'
g 57 -stroke "$ink" -strokewidth 1 -draw 'line 1,2.5 15,2.5' -draw 'line 4,6.5 12,6.5' -draw 'line 1,10.5 15,10.5' -draw 'line 4,14.5 12,14.5'
gt 58 '#2a7f6f' 6 'CSS'
g 59 -fill '#3a6ea5' -stroke '#1d3a5c' -draw 'circle 8,8 8,1' -fill white -stroke none -font DejaVu-Sans-Bold -pointsize 11 -gravity center -annotate +0+0 '?'
g 60 -fill '#dceefb' -stroke "$ink" -draw 'roundrectangle 0.5,1.5 10.5,8.5 2,2' -fill '#fff3c4' -draw 'roundrectangle 5.5,6.5 15.5,13.5 2,2' -fill '#fff3c4' -stroke none -draw 'polygon 12,13 14,13 14,16'
gt 61 '#3a6ea5' 11 'K'
g 67 -fill white -stroke "$ink" -draw 'rectangle 2.5,2.5 13.5,13.5' -stroke '#2e8b3a' -strokewidth 2 -fill none -draw 'polyline 4,8 7,11 12,5'
g 68 "${field[@]}" -stroke "$ink" -draw 'line 3,6.5 3,9.5'
g 69 -fill none -stroke '#9aa3ad' -strokewidth 1 -draw 'rectangle 0.5,4.5 15.5,11.5' -draw 'line 3,8 13,8'
g 70 "${field[@]}" -fill "$ink" -stroke none -draw 'circle 4,8 4,6.8' -draw 'circle 8,8 8,6.8' -draw 'circle 12,8 12,6.8'
g 71 -fill white -stroke "$ink" -draw 'circle 8,8 8,2' -fill "$ink" -stroke none -draw 'circle 8,8 8,5.5'
g 72 "${button[@]}" -fill '#c0282d' -stroke none -draw 'rectangle 4,7 12,9'
g 73 "${button[@]}" -fill '#2e8b3a' -stroke none -draw 'polygon 5,6 5,10 11,8'
g 74 -fill white -stroke "$ink" -draw 'rectangle 0.5,0.5 15.5,15.5' -draw 'line 3,4.5 10,4.5' -draw 'line 3,8 12,8' -draw 'line 3,11.5 8,11.5' -fill '#dcdcdc' -draw 'rectangle 12.5,0.5 15.5,15.5'
g 75 -fill white -stroke "$ink" -draw 'rectangle 0.5,0.5 15.5,15.5' -fill '#3a6ea5' -stroke none -draw 'rectangle 2,6 13,9' -stroke "$ink" -draw 'line 3,3.5 11,3.5' -draw 'line 3,12.5 11,12.5'
g 76 "${button[@]}" -fill '#3f9a4a' -stroke none -draw 'polygon 3,11 7,7 10,10 13,7 13,11'
g 77 "${grid[@]}" -fill '#f5c400' -stroke none -draw 'polygon 11,0 12,3 15,3 12.5,5 13.5,8 11,6 8.5,8 9.5,5 7,3 10,3'
g 78 "${page[@]}" -fill '#2a7f6f' -stroke none -draw 'polygon 9,8 16,8 16,16 9,16'
g 79 -fill none -stroke '#1d3a5c' -strokewidth 2 -draw "path 'M 3,14 C 2,6 9,3 12,7'" -fill '#1d3a5c' -stroke none -draw 'polygon 15,4 14,11 8,8'
g 80 -fill none -stroke '#1d3a5c' -strokewidth 2 -draw "path 'M 13,14 C 14,6 7,3 4,7'" -fill '#1d3a5c' -stroke none -draw 'polygon 1,4 2,11 8,8'
gl 81 '#1d3a5c' 13 '¶'
gl 82 '#1d3a5c' 13 '↵'
g 83 -stroke "$ink" -strokewidth 1 -draw 'polyline 2,9 2,12 14,12 14,9' -fill '#3a6ea5' -stroke none -draw 'circle 8,7 8,5.5'
gl 85 '#7a3a8c' 7 '<>='
g 86 -stroke "$ink" -strokewidth 2 -draw 'line 2,2 14,2' -fill '#3a6ea5' -stroke none -draw 'polygon 8,4 14,10 10,10 10,15 6,15 6,10 2,10'
g 87 -stroke "$ink" -strokewidth 2 -draw 'line 2,14 14,14' -fill '#3a6ea5' -stroke none -draw 'polygon 8,12 14,6 10,6 10,1 6,1 6,6 2,6'
gt 88 '#5a6b2e' 7 'HD'
gt 89 '#5a6b2e' 7 'BD'
gt 90 '#8c5a3a' 9 'R'
gt 91 '#8c5a3a' 9 'V'
g 92 -stroke '#7a4a12' -strokewidth 2.5 -draw 'line 14,1 7,9' -fill '#c0282d' -stroke none -draw 'polygon 7,8 9,10 5,15 1,15 2,12'
gl 93 '#1d3a5c' 8 'abc'
gl 94 '#1d3a5c' 8 'ABC'
g 95 "${clipboard[@]}" -fill '#2e8b3a' -stroke none -draw 'polygon 5,9 9,6 9,12'
g 96 "${clipboard[@]}" -stroke "$ink" -draw 'line 4.5,9 11.5,9' -draw 'line 8,4.5 8,13.5'
# The resource tabs of the HTML Property Sheet (a sheet of name and value rows) and of the
# Bookmarks / Favorites panel (a ribbon bookmark).
g 97 -fill white -stroke "$ink" -strokewidth 1 -draw 'rectangle 1.5,1.5 14.5,14.5' -fill '#dceefb' -stroke none -draw 'rectangle 2,2 6,14' \
  -stroke "$ink" -draw 'line 6.5,1.5 6.5,14.5' -draw 'line 1.5,5.5 14.5,5.5' -draw 'line 1.5,9.5 14.5,9.5' \
  -fill '#3a6ea5' -stroke none -draw 'rectangle 8,3 12,4' -draw 'rectangle 8,7 13,8' -draw 'rectangle 8,11 11,12'
g 98 -fill '#c0282d' -stroke '#6e1518' -strokewidth 1 -draw 'polygon 4.5,0.5 11.5,0.5 11.5,15 8,11.5 4.5,15'
gt 115 '#2a7f6f' 6 'CSS'
g 119 "${window[@]}" -fill '#dceefb' -stroke "$ink" -draw 'rectangle 8.5,5.5 14.5,13.5'
g 120 -fill '#f5d68a' -stroke '#7a5a2a' -draw 'rectangle 0.5,4.5 15.5,11.5' -stroke '#7a5a2a' -draw 'line 3.5,4.5 3.5,8' -draw 'line 6.5,4.5 6.5,7' -draw 'line 9.5,4.5 9.5,8' -draw 'line 12.5,4.5 12.5,7'
g 121 "${page[@]}" -fill '#2e8b3a' -stroke none -draw 'polygon 0,8 5,5 5,7 9,7 9,9 5,9 5,11'
g 122 "${page[@]}" "${cross[@]}"
g 123 "${smallpage[@]}" -fill white -stroke "$ink" -draw 'polygon 4.5,3.5 9.5,3.5 11.5,5.5 11.5,12.5 4.5,12.5' "${cross[@]}"
g 124 -stroke '#4a3a2a' -strokewidth 2 -draw 'line 2,14 10,6' -fill '#f5c400' -stroke none -draw 'polygon 12,0 13,3 16,3 13.5,5 14.5,8 12,6 9.5,8 10.5,5 8,3 11,3'
g 125 "${grid[@]}"
g 126 "${grid[@]}" -fill '#3a6ea5' -stroke none -draw 'rectangle 2,7 14,10'
g 127 "${grid[@]}" -fill '#3a6ea5' -stroke none -draw 'rectangle 7,7 10,10'
g 128 -fill white -stroke "$ink" -draw 'rectangle 0.5,1.5 15.5,14.5' -draw 'line 5.5,1.5 5.5,14.5' -draw 'line 5.5,7.5 15.5,7.5'
g 129 -fill white -stroke "$ink" -draw 'rectangle 0.5,1.5 15.5,14.5' -fill '#9fd3f5' -draw 'rectangle 5.5,7.5 15.5,14.5'
g 130 -fill white -stroke "$ink" -draw 'rectangle 0.5,1.5 15.5,14.5' -draw 'line 5.5,1.5 5.5,14.5' "${cross[@]}"
g 131 "${button[@]}" -fill "$ink" -stroke none -draw 'rectangle 4,7 12,8'
g 132 "${page[@]}" "${plus[@]}"
g 133 -fill '#dceefb' -stroke "$ink" -draw 'circle 8,8 8,1' -fill '#c0282d' -stroke none -draw 'polygon 8,2 10,8 6,8' -fill '#aab2bd' -draw 'polygon 8,14 10,8 6,8'
gl 134 '#2a7f6f' 10 '{ }'
g 135 -fill '#3a6ea5' -stroke none -draw 'circle 8,2.5 8,1' -stroke '#3a6ea5' -strokewidth 2 -draw 'line 2,5.5 14,5.5' -draw 'line 8,5 8,10' -draw 'line 8,10 4,15' -draw 'line 8,10 12,15'

convert "$tmp"/*.png +append -strip "$out/glyphs.png"

# --- document tab pictures: a saved page and a page with unsaved changes (16 by 16) -------------

g 900 "${page[@]}" -stroke '#2e8b3a' -strokewidth 2 -fill none -draw 'polyline 5,9 7,11.5 11,6.5'
cp "$tmp/900.png" "$out/smallsaved.png"
g 901 "${page[@]}" -fill '#c0282d' -stroke none -draw 'polygon 8,5 9,8 12,8 9.5,10 10.5,13 8,11 5.5,13 6.5,10 4,8 7,8'
cp "$tmp/901.png" "$out/smallunsaved.png"

# --- cursors of the resource panels: a closed and an open hand (32 by 32, hot spot in the middle) ---

hand=(-fill '#ffffff' -stroke '#000000' -strokewidth 1.5)
convert -size 32x32 xc:none "${hand[@]}" \
  -draw 'roundrectangle 8,12 24,27 5,5' \
  -draw 'roundrectangle 9,9 13,16 2,2' -draw 'roundrectangle 13,8 17,16 2,2' -draw 'roundrectangle 17,8 21,16 2,2' \
  -draw 'roundrectangle 21,9 25,17 2,2' -draw 'roundrectangle 5,15 10,19 2,2' \
  -strip "$out/resourcegrab.png"
convert -size 32x32 xc:none "${hand[@]}" \
  -draw 'roundrectangle 8,14 24,28 5,5' \
  -draw 'roundrectangle 9,5 13,18 2,2' -draw 'roundrectangle 13,3 17,18 2,2' -draw 'roundrectangle 17,4 21,18 2,2' \
  -draw 'roundrectangle 21,7 25,19 2,2' -draw 'roundrectangle 2,13 7,17 2,2 ' \
  -strip "$out/resourcegrabopen.png"

# --- the splash and About background: 484 by 308; pure blue (0,0,255) is cut out of the window -----
# The outline is drawn without smoothing, so that no half-blue pixel is left at the edge.

convert -size 484x308 xc:'#0000ff' +antialias \
  -fill '#10243c' -draw 'roundrectangle 0,24 483,307 26,26' \
  -fill '#10243c' -draw 'circle 70,72 70,6' \
  -fill '#0000ff' -draw 'rectangle 150,0 483,23' \
  -fill '#0000ff' -draw 'circle 483,150 483,134' \
  -antialias \
  -fill '#1b3d63' -draw 'circle 70,72 70,12' \
  -fill '#2f6aa8' -draw 'circle 70,72 70,26' \
  -fill '#f5c400' -stroke none -font DejaVu-Sans-Bold -pointsize 58 -annotate +46+94 'K' \
  -fill '#e8eef5' -font DejaVu-Sans-Bold -pointsize 34 -annotate +150+108 'Korvex' \
  -fill '#9fb8d3' -font DejaVu-Sans -pointsize 22 -annotate +150+140 'Professional' \
  -fill '#9fb8d3' -font DejaVu-Sans -pointsize 13 -annotate +152+172 'An editor for web pages and web sites' \
  -stroke '#2f6aa8' -strokewidth 2 -draw 'line 30,200 454,200' \
  -strip -define png:color-type=2 "$out/splashback.png"

# --- the document window's option bar: six toggles, its own button, the line-end types -----------

ink='#33404f'
optioncell() { convert -size 16x16 xc:none "$@" -strip "$tmp/option$(printf %02d $n).png"; n=$((n+1)); }
n=0
# 0 syntax highlighting: three lines of text in three colours
optioncell -stroke none -fill '#c0282d' -draw 'rectangle 1,3 6,4' -fill '#3a6ea5' -draw 'rectangle 8,3 14,4' \
     -fill '#2e8b3a' -draw 'rectangle 1,7 10,8' -fill "$ink" -draw 'rectangle 12,7 14,8' \
     -fill '#8a3aa5' -draw 'rectangle 1,11 4,12' -fill '#c06000' -draw 'rectangle 6,11 13,12'
# 1 tag highlighting: angle brackets in colour around a bar
optioncell -fill none -stroke '#008080' -strokewidth 2 -draw 'polyline 5,3 1,8 5,13' -draw 'polyline 11,3 15,8 11,13' \
     -stroke '#c06000' -draw 'line 7,12 9,4'
# 2 gutter: a page with a shaded left column and line marks
optioncell -fill white -stroke "$ink" -strokewidth 1 -draw 'rectangle 1.5,1.5 14.5,14.5' -stroke none \
     -fill '#b8c4d2' -draw 'rectangle 2,2 5,14' -fill "$ink" -draw 'rectangle 3,4 4,4' -draw 'rectangle 3,8 4,8' \
     -draw 'rectangle 3,12 4,12' -fill '#7a8796' -draw 'rectangle 7,4 12,4' -draw 'rectangle 7,8 13,8' -draw 'rectangle 7,12 10,12'
# 3 word wrap: a line that turns back under itself
optioncell -fill none -stroke "$ink" -strokewidth 1.5 -draw 'line 1,4 12,4' -draw 'arc 8,4 15,11 270,90' \
     -draw 'line 11,11 5,11' -fill "$ink" -stroke none -draw 'polygon 2,11 6,8 6,14'
# 4 show hidden fields: a dashed field with a dot inside
optioncell -fill none -stroke "$ink" -strokewidth 1 -draw 'stroke-dasharray 2 2 rectangle 0.5,4.5 15.5,11.5' \
     -fill '#c0282d' -stroke none -draw 'circle 8,8 8,6'
# 5 overwrite text: a letter under a block caret
optioncell -fill '#3a6ea5' -stroke none -draw 'rectangle 5,2 11,14' -fill white -font DejaVu-Sans-Bold -pointsize 10 \
     -gravity center -annotate +0+0 'A'
convert "$tmp"/option*.png +append -strip "$out/docoptions.png"
# the option bar's own button: collapse (to the left) and expand (to the right)
convert -size 8x8 xc:none -fill "$ink" -stroke none -draw 'polygon 6,0 6,7 2,3.5' -strip "$out/doctoolbarcollapse.png"
convert -size 8x8 xc:none -fill "$ink" -stroke none -draw 'polygon 2,0 2,7 6,3.5' -strip "$out/doctoolbarexpand.png"
# the line-end types: a tile with the short name
le() { convert -size 20x16 xc:none -fill "$1" -stroke none -draw 'roundrectangle 0.5,1.5 19.5,14.5 3,3' \
        -fill white -font DejaVu-Sans-Condensed-Bold -pointsize 7 -gravity center -annotate +0+0 "$2" -strip "$out/$3"; }
le '#3a6ea5' WIN lineendwin.png
le '#2e8b3a' UNIX lineendunix.png
le '#8a6410' MAC lineendmac.png

# --- the program's icon in the hicolor sizes (installed by cmake --install) -----------------------

icons=$(cd "$(dirname "$0")/.." && pwd)/packaging/linux/icons
mkdir -p "$icons"
convert -size 256x256 xc:none \
  -fill '#10243c' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#2f6aa8' -draw 'circle 128,128 128,30' \
  -fill '#f5c400' -font DejaVu-Sans-Bold -pointsize 150 -gravity center -annotate +4+6 'K' \
  -strip "$tmp/icon256.png"
for size in 16 22 24 32 48 64 128 256; do
  convert "$tmp/icon256.png" -resize "${size}x${size}" -strip "$icons/korvex-$size.png"
done
