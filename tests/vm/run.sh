#!/usr/bin/env bash
# The line test: fetches a Debian kernel once into CACHE (apt-get download, dpkg-deb -x; nothing is
# installed), packs the static guest program with busybox into an initramfs, and runs the test
# program, which starts the machine under QEMU.
#   run.sh CACHE GUEST TEST
set -euo pipefail
cache=$1 guest=$2 test=$3
kernel_package=linux-image-cloud-amd64

fail() {
    echo "line test: $*" >&2
    exit 1
}
command -v qemu-system-x86_64 >/dev/null ||
    fail "qemu-system-x86_64 not found (scripts/install-deps.sh installs qemu-system-x86)"
busybox=$(command -v busybox) || fail "busybox not found (scripts/install-deps.sh installs busybox-static)"
file -L "$busybox" | grep -q 'statically linked' || fail "$busybox is not static: install busybox-static"

mkdir -p "$cache"
kernel=$(ls "$cache"/kernel/boot/vmlinuz-* 2>/dev/null | head -n 1 || true)
if [ -z "$kernel" ]; then
    # The versioned package the metapackage stands for.
    package=$(apt-cache depends "$kernel_package" 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
    [ -n "$package" ] || fail "no kernel package behind $kernel_package (apt-get update?)"
    rm -rf "$cache/download" "$cache/kernel"
    mkdir -p "$cache/download"
    (cd "$cache/download" && apt-get download -q "$package" >/dev/null 2>&1) ||
        fail "apt-get download $package failed"
    dpkg-deb -x "$cache"/download/"$package"_*.deb "$cache/kernel"
    rm -rf "$cache/download"
    kernel=$(ls "$cache"/kernel/boot/vmlinuz-* | head -n 1)
fi

root=$cache/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp}
cp "$busybox" "$root/bin/busybox"
cp "$guest" "$root/guest"
cat >"$root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
stty -echo
/guest
poweroff -f
INIT
chmod 755 "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$cache/initramfs.cpio"

QUENBY_VM_KERNEL=$kernel QUENBY_VM_INITRD=$cache/initramfs.cpio exec "$test"
