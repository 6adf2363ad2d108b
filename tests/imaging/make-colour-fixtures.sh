#!/bin/sh
# Makes the files the colour tests of the image readers decode, and ImageMagick's own decoding of
# each as 8-bit RGBA (name.rgba), once per build: make-colour-fixtures.sh <output folder>
set -eu
out=$1
mkdir -p "$out"
cd "$out"
# A 16-bit PNG with no gAMA, sRGB, cHRM or iCCP chunk: its samples are to be read as sRGB.
convert rose: -resize 64x48! -depth 16 -define png:exclude-chunks=gAMA,cHRM,sRGB,iCCP,bKGD,date,time png48:png16.png
# Partly transparent TIFFs, the alpha stored associated (premultiplied) and unassociated.
for kind in associated unassociated; do
  convert rose: \( -size 70x46 gradient:white-black \) -compose copy_opacity -composite \
    -define tiff:alpha=$kind tiff-$kind.tif
done
# An Adobe CMYK JPEG (inks stored inverted).
convert rose: -colorspace CMYK -quality 95 cmyk.jpg
for file in png16.png tiff-associated.tif tiff-unassociated.tif cmyk.jpg; do
  convert "$file" -colorspace sRGB -depth 8 "rgba:$file.rgba"
done
touch stamp
