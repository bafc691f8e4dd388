#!/usr/bin/env bash
# The package as a new user gets it on a clean Debian 12: a fresh bookworm root made with
# debootstrap, `apt-get install ./quenby_*.deb` in it, which must pull a Japanese font, then the
# installed program run from that root under Xvfb with COM2 on the simulated board. After a click
# on DataOut0x55 the status line must read "0x55データ送信" (tesseract, Japanese). The window's
# picture is kept as <build>/clean-root/quenby.png.
#   usage: clean_root_test.sh BUILD_DIR     (as root; the Debian archive must be reachable)
#   QUENBY_DEBIAN_MIRROR picks the archive (default http://deb.debian.org/debian).
set -euo pipefail
build=$(realpath "$1")
mirror=${QUENBY_DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$build/clean-root
root=$work/root

fail() {
    echo "clean_root_test: $*" >&2
    exit 1
}
show_log() { tail -n 40 "$1" | sed 's/^/  | /' >&2; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mounts)"
debs=("$build"/quenby_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one $build/quenby_*.deb (make package)"
deb=${debs[0]}

pids=()
mounts=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
# Anything left mounted by an interrupted run goes before the old root is removed.
for m in "$root/dev/pts" "$root/proc"; do ! mountpoint -q "$m" 2>/dev/null || umount "$m"; done
rm -rf "$work"
mkdir -p "$work"

started=$SECONDS
echo "clean_root_test: debootstrap bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { show_log "$work/debootstrap.log"; fail "debootstrap failed"; }
echo "clean_root_test: root made in $((SECONDS - started)) s"
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
# The board's pseudo-terminal lives on the machine's devpts.
mount --bind /dev/pts "$root/dev/pts" && mounts+=("$root/dev/pts")

# No font before the package comes: a clean root has none.
! chroot "$root" dpkg-query -W fonts-ipafont-gothic >/dev/null 2>&1 ||
    fail "the clean root has fonts-ipafont-gothic already"
cp "$deb" "$root/tmp/"
install_started=$SECONDS
if ! chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get install -y -q \
    "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1; then
    show_log "$work/apt.log"
    fail "apt-get install of the package failed"
fi
echo "clean_root_test: installed in $((SECONDS - install_started)) s:" \
    "$(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$work/apt.log")"
font=""
for candidate in fonts-ipafont-gothic fonts-noto-cjk; do
    if chroot "$root" dpkg-query -W -f='${Status}' "$candidate" 2>/dev/null |
        grep -q 'install ok installed'; then
        font=$candidate
        break
    fi
done
[ -n "$font" ] || fail "installing the package pulled no Japanese font"
echo "clean_root_test: the package pulled $font"

# The installed program on a display of the machine's (its socket is abstract, so the root
# reaches it), no window manager: the window stands where it asks to.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { show_log "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n 1 "$work/display")"

"$build/bin/quenby-board" --rate 10 >"$work/board.out" 2>"$work/board.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/board.out" ] && break; sleep 0.05; done
tty=$(head -n 1 "$work/board.out")
[ -c "$tty" ] || { show_log "$work/board.err"; fail "the simulated board printed no tty"; }

mkdir -p "$root/tmp/runtime" && chmod 700 "$root/tmp/runtime"
chroot "$root" env -i DISPLAY="$DISPLAY" HOME=/root XDG_RUNTIME_DIR=/tmp/runtime LANG=C.UTF-8 \
    QUENBY_COM2="$tty" /usr/bin/quenby >"$work/quenby.out" 2>"$work/quenby.err" &
pids+=($!)
if ! window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quenby $' | head -n 1) ||
    [ -z "$window" ]; then
    show_log "$work/quenby.err"
    fail "the installed program mapped no window within 60 s"
fi
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT

# A control's place in the client area, "left top width height", from the window's control table.
form_table=$(dirname "$0")/../../ui/form_table.h
place() {
    sed -nE "s/^ *\{\"$1\", Kind::[A-Za-z]+, \"Form1\", ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+),.*/\1 \2 \3 \4/p" \
        "$form_table"
}
read -r button_x button_y button_w button_h <<<"$(place Button1)"
read -r status_x status_y _ _ <<<"$(place Label3)"
[ -n "$button_h" ] && [ -n "$status_y" ] || fail "Button1 or Label3 not found in $form_table"

# DataOut0x55, in its middle; the board reports the byte.
xdotool mousemove $((X + button_x + button_w / 2)) $((Y + button_y + button_h / 2)) click 1
for _ in $(seq 200); do grep -q '^rx 1: 55 ' "$work/board.out" && break; sleep 0.05; done
grep -q '^rx 1: 55 ' "$work/board.out" || { show_log "$work/quenby.err"; fail "no 0x55 arrived"; }

# The status line, read once the window has painted it: red on white, made
# black on white and enlarged for tesseract, which takes this face's zero for the letter O.
shot=$work/quenby.png
text=""
for _ in $(seq 20); do
    import -window "$window" "$shot"
    convert "$shot" -crop "220x20+$((status_x - 6))+$((status_y - 4))" +repage -colorspace Gray -filter lanczos -resize 400% \
        -threshold 60% -bordercolor white -border 20 "$work/status.png"
    text=$(tesseract "$work/status.png" - -l jpn --psm 7 2>/dev/null | tr -d ' \n' |
        sed 's/Ox55/0x55/')
    [[ $text == *0x55データ送信* ]] && break
    sleep 0.25
done
[[ $text == *0x55データ送信* ]] || fail "the status line reads \"$text\", not 0x55データ送信 (see $shot)"
echo "clean_root_test: the status line reads \"$text\"; picture in $shot"
echo "clean_root_test: done in $((SECONDS - started)) s"
