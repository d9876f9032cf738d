#!/bin/sh
# Renders the theme icon's larger sizes from rundbriefwerkstatt.svg with librsvg (librsvg2-bin),
# into the PNG files beside it, which are kept in the tree so that building needs no SVG renderer.
# 16 and 32 pixels come from the window icon's own drawings (resources/icon.ico) at build time.
set -eu
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { echo "render: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
for size in 48 64 128 256; do
    rsvg-convert --width=$size --height=$size rundbriefwerkstatt.svg -o rundbriefwerkstatt-$size.png
done
