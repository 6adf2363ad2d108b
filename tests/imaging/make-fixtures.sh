#!/bin/sh
# Makes the image fixtures of the imaging tests, once per build, into the folder given:
#   codec/      ImageMagick's rose cropped to an odd size in each stored format, and a Photo CD file
#               with its stored PhotoYCC channels (photo.pcd.ycc)
#   gif/        GIF files made by ImageMagick and gifsicle, each with its frames coalesced to PNG
#               (<name>.gif.a_NNN.png)
#   dither/     a plasma "photograph" and its 256-colour reductions by pngquant and ImageMagick
#   resample/   a 2000x1500 plasma and its 640x480 resizes with each of ImageMagick's filters
#   painter/    an animation with every disposal, and its frames coalesced (c_NN.png)
# A tool that is missing leaves its files out; the tests that need them skip and name the package.
set -eu
out=$1
rm -rf "$out.new"
mkdir -p "$out.new/codec" "$out.new/gif" "$out.new/dither" "$out.new/resample" "$out.new/painter"
have() { command -v "$1" >/dev/null 2>&1; }

if have convert; then
  c=$out.new/codec
  # An odd-sized source shows row padding and odd line lengths.
  rose() { target=$1; shift; convert rose: "$@" -crop 69x45+0+0 +repage "$c/$target"; }
  rose mono.bmp -monochrome
  rose c16.bmp -colors 16
  rose c200.bmp -colors 200
  rose true.bmp -type truecolor
  rose alpha.png '(' -size 70x46 gradient: ')' -alpha off -compose copy_opacity -composite
  rose rle.tga -compress RLE
  rose c200.pcx -colors 200
  rose true.pcx -type truecolor
  rose rose.gif
  rose lzw.tif '(' rose: -negate ')' '(' rose: -flip ')' -compress LZW
  rose packbits.tif '(' rose: -negate ')' '(' rose: -flip ')' -compress RLE
  rose prog.jpg -interlace Plane -quality 90
  convert rose: -resize '768x512!' "$c/photo.pcd"
  convert "$c/photo.pcd" -set colorspace sRGB -depth 8 rgb:"$c/photo.pcd.ycc"

  g=$out.new/gif
  convert -seed 3 -size 80x60 plasma:fractal -colors 256 "$g/8bit.gif"
  convert -seed 4 -size 33x17 plasma:fractal -colors 16 "$g/4bit.gif"
  convert -seed 5 -size 31x9 plasma:fractal -colors 4 "$g/2bit.gif"
  convert -seed 6 -size 29x31 plasma:fractal -monochrome "$g/1bit.gif"
  convert -seed 7 -size 45x37 plasma:fractal -colors 200 -interlace GIF "$g/interlaced.gif"
  convert -seed 8 -size 7x3 plasma:fractal -colors 8 -interlace GIF "$g/interlaced3.gif"
  convert -seed 9 -size 5x2 plasma:fractal -colors 8 -interlace GIF "$g/interlaced2.gif"
  convert -size 32x32 xc:none -fill red -draw 'circle 16,16 16,4' "$g/transparent.gif"
  convert -delay 4 -size 40x40 xc:white \
    -dispose None '(' -size 10x10 xc:red -repage +0+0 ')' \
    -dispose Background '(' -size 10x10 xc:blue -repage +10+10 ')' \
    -dispose Previous '(' -size 10x10 xc:green -repage +20+20 ')' \
    -dispose Undefined '(' -size 12x8 xc:none -fill yellow -draw 'point 3,3' -repage +5+25 ')' \
    -loop 3 "$g/disposals.gif"
  if have gifsicle; then
    gifsicle -O3 --colors 64 "$g/disposals.gif" -o "$g/optimised.gif"
    gifsicle --interlace "$g/8bit.gif" -o "$g/gifsicle-interlaced.gif"
    gifsicle "$g/4bit.gif" "$g/2bit.gif" "$g/1bit.gif" -o "$g/merged.gif"
  fi
  for gif in "$g"/*.gif; do
    convert "$gif" -coalesce "$gif.a_%03d.png"
  done

  d=$out.new/dither
  convert -size 640x480 -seed 7 plasma:fractal "$d/photo.png"
  convert "$d/photo.png" -colors 256 "$d/magick.png"
  if have pngquant; then
    pngquant --nofs -f -o "$d/pngquant.png" 256 "$d/photo.png"
  fi

  r=$out.new/resample
  convert -size 2000x1500 -seed 7 plasma:fractal "$r/source.png"
  i=0
  for filter in Box Triangle Hermite Quadratic Cubic Lanczos Mitchell; do
    convert "$r/source.png" -filter $filter -resize '640x480!' "$r/peer$i.png"
    i=$((i + 1))
  done

  p=$out.new/painter
  convert -delay 1 -size 40x40 xc:white \
    -dispose Background '(' -size 10x10 xc:blue -repage +10+10 ')' \
    -dispose Previous '(' -size 10x10 xc:green -repage +15+15 ')' \
    -dispose None '(' -size 10x10 xc:red -repage +0+0 ')' \
    -dispose Previous '(' -size 12x8 xc:none -fill yellow -draw 'point 3,3' -repage +5+25 ')' \
    -dispose None '(' -size 4x4 xc:black -repage +30+30 ')' \
    "$p/d.gif"
  convert "$p/d.gif" -coalesce "$p/c_%02d.png"
fi

rm -rf "$out"
mv "$out.new" "$out"
