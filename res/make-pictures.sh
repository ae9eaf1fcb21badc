#!/usr/bin/env bash
# Renders the About dialog's raster pictures from their SVG drawings: the SMART
# logo as a bitmap (on the dialog's face colour, since a bitmap has no
# transparency) and the desk scene as a JPEG. Needs rsvg-convert and ImageMagick;
# not part of the build: the results are committed.
set -euo pipefail
cd "$(dirname "$0")/pictures"
rsvg-convert -w 150 -h 50 smart-logo.svg |
  convert png:- -background '#efefef' -flatten -type TrueColor BMP3:smart-logo.bmp
rsvg-convert -w 128 -h 85 about.svg | convert png:- -background white -flatten -quality 90 about.jpg
