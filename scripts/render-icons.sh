#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its one picture, icons/quenby.svg:
#   ui/quenby.png              32 px in 16 colours, the window's icon (compiled into the program)
#   icons/quenby-<N>.png       48, 64, 128 and 256 px for the desktop's hicolor theme
#   usage: render-icons.sh [OUT_DIR]   (default: the source tree; the icons test renders elsewhere
#                                       and compares)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src}
mkdir -p "$out/ui" "$out/icons"

render() { rsvg-convert --width "$1" --height "$1" --format png "$src/icons/quenby.svg"; }

# Without dither, and with no metadata, so the same picture gives the same bytes.
render 32 | convert png:- -strip +dither -colors 16 "PNG8:$out/ui/quenby.png"
for size in 48 64 128 256; do
    render "$size" | convert png:- -strip "PNG32:$out/icons/quenby-$size.png"
done
