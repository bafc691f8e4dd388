#!/usr/bin/env bash
# Every committed icon PNG is what scripts/render-icons.sh draws from icons/quenby.svg now, pixel
# for pixel, so the sizes cannot drift from the one picture.
#   usage: icons_test.sh SOURCE_DIR
set -euo pipefail
src=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/quenby-icons.XXXXXX")
trap 'rm -rf "$work"' EXIT

bash "$src/scripts/render-icons.sh" "$work"
status=0
for png in ui/quenby.png icons/quenby-48.png icons/quenby-64.png icons/quenby-128.png \
    icons/quenby-256.png; do
    # compare prints the count of differing pixels on stderr; it exits 1 when they differ.
    differing=$(compare -metric AE "$src/$png" "$work/$png" null: 2>&1 || true)
    if [ "$differing" != 0 ]; then
        echo "icons_test: $png differs from icons/quenby.svg rendered now ($differing pixels);" \
            "run scripts/render-icons.sh" >&2
        status=1
    fi
done
read -r width height colours < <(identify -format '%w %h %k\n' "$src/ui/quenby.png")
if [ "$width x $height" != "32 x 32" ] || [ "$colours" -gt 16 ]; then
    echo "icons_test: the window icon is ${width}x$height in $colours colours, not 32x32 in 16" >&2
    status=1
fi
exit $status
