#!/usr/bin/env bash
# The kernel case: boots Debian's stock kernel in a small QEMU machine with an initramfs holding
# busybox, the HID modules, kernel_check and rivulet-cli, and runs kernel_check there against the
# kernel's own hidraw driver. The machine's console is the test's output.
#
#   run_vm.sh --cli PATH --check PATH --cache DIR --work DIR [--timeout SECONDS]
#
# The kernel package is fetched once with apt-get download into the cache and reused; its ABI
# name is looked up with apt-cache, as security updates change it. Fails (never skips) when a tool
# is missing, the kernel cannot be had, a check fails, the summary is missing or the machine runs
# past the time-out.
set -euo pipefail

cli= check= cache= work= timeout_s=120
while [ $# -gt 0 ]; do
    case "$1" in
        --cli) cli=$2; shift 2 ;;
        --check) check=$2; shift 2 ;;
        --cache) cache=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --timeout) timeout_s=$2; shift 2 ;;
        *) echo "run_vm.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
if [ -z "$cli" ] || [ -z "$check" ] || [ -z "$cache" ] || [ -z "$work" ]; then
    echo "usage: run_vm.sh --cli PATH --check PATH --cache DIR --work DIR [--timeout SECONDS]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "kernel case FAILED: $*" >&2
    exit 1
}

now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
started=$(now)

# ---- tools ------------------------------------------------------------------------------------
for tool in qemu-system-x86_64 busybox cpio apt-get apt-cache dpkg-deb xz zstd ldd strip timeout; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "'$tool' is not installed; run scripts/install-deps.sh (qemu-system-x86, busybox-static, cpio, xz-utils, zstd)"
done
[ -x "$cli" ] || fail "no rivulet-cli at $cli"
[ -x "$check" ] || fail "no kernel_check at $check"

# ---- the kernel -------------------------------------------------------------------------------
abi_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-6\.[^ ]*-amd64\)$/\1/p' | head -n 1
}
package=$(abi_package)
if [ -z "$package" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "kernel case: apt-cache knows no linux-image-6.*-amd64; running apt-get update"
        apt-get update -qq || fail "apt-get update failed"
        package=$(abi_package)
    else
        fail "apt-cache knows no linux-image-6.*-amd64 (stale package lists?); run 'apt-get update' as root and try again"
    fi
    [ -n "$package" ] || fail "apt-cache knows no linux-image-6.*-amd64 even after apt-get update"
fi

kernel_dir=$cache/$package
if [ ! -s "$kernel_dir/vmlinux" ] || [ ! -s "$kernel_dir/uhid.ko" ]; then
    echo "kernel case: fetching $package into $cache"
    rm -rf "$kernel_dir" "$cache/download"
    mkdir -p "$cache/download"
    (cd "$cache/download" && apt-get download "$package") || fail "apt-get download $package failed"
    deb=$(ls "$cache"/download/*.deb)
    dpkg-deb -x "$deb" "$cache/download/tree" || fail "cannot unpack $deb"
    vmlinuz=$(ls "$cache"/download/tree/boot/vmlinuz-*)
    mkdir -p "$kernel_dir.new"
    # The bzImage holds the kernel compressed (xz on Debian 12): find the payload by its magic and
    # decompress until an ELF image comes out, as the kernel's own extract-vmlinux does.
    found=
    for kind in xz zstd gzip; do
        case $kind in
            xz) magic='\xfd7zXZ\x00' ;;
            zstd) magic='\x28\xb5\x2f\xfd' ;;
            gzip) magic='\x1f\x8b\x08' ;;
        esac
        for offset in $(LC_ALL=C grep -obUaP "$magic" "$vmlinuz" | cut -d: -f1); do
            tail -c +"$((offset + 1))" "$vmlinuz" | "$kind" -dc 2>/dev/null >"$kernel_dir.new/vmlinux" || true
            if [ "$(head -c 4 "$kernel_dir.new/vmlinux" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ]; then
                found=$kind
                break 2
            fi
        done
    done
    [ -n "$found" ] || fail "no compressed ELF kernel found in $vmlinuz"
    for m in hid hid-generic uhid; do
        ko=$(find "$cache/download/tree/lib/modules" -name "$m.ko*" | head -n 1)
        [ -n "$ko" ] || fail "$package has no $m.ko"
        case $ko in
            *.ko.xz) xz -dc "$ko" >"$kernel_dir.new/$m.ko" ;;
            *.ko.zst) zstd -qdc "$ko" >"$kernel_dir.new/$m.ko" ;;
            *) cp "$ko" "$kernel_dir.new/$m.ko" ;;
        esac
    done
    rm -rf "$cache/download"
    mv "$kernel_dir.new" "$kernel_dir"
    echo "kernel case: $package unpacked ($found payload) in $(seconds_since "$started") s"
fi

# ---- the initramfs ----------------------------------------------------------------------------
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,lib/modules}
cp "$(command -v busybox)" "$root/bin/busybox"
# Without their debug information: less to load into the machine and to unpack at boot.
strip -o "$root/bin/kernel_check" "$check"
strip -o "$root/bin/rivulet-cli" "$cli"
cp "$here/init.sh" "$root/init"
chmod 755 "$root/init"
for m in hid hid-generic uhid; do cp "$kernel_dir/$m.ko" "$root/lib/modules/"; done
# Every shared library the programs load, and the dynamic loader, at the paths they are found at.
for program in "$root/bin/kernel_check" "$root/bin/rivulet-cli"; do
    missing=$(ldd "$program" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$(basename "$program") needs libraries this machine lacks: $missing"
done
for program in "$root/bin/busybox" "$root/bin/kernel_check" "$root/bin/rivulet-cli"; do
    ldd "$program" 2>/dev/null | awk '/=> \// { print $3 } /^[ \t]*\// { print $1 }' || true
done | sort -u | while read -r lib; do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
initramfs=$work/initramfs.cpio
(cd "$root" && find . | cpio -o -H newc --quiet) >"$initramfs"
echo "kernel case: initramfs $(du -k "$initramfs" | cut -f1) KiB (uncompressed), kernel $(du -k "$kernel_dir/vmlinux" | cut -f1) KiB, made in $(seconds_since "$started") s"

# ---- the machine ------------------------------------------------------------------------------
console=$work/console.log
booted=$(now)
set +e
timeout --kill-after=5 "$timeout_s" qemu-system-x86_64 \
    -m 512 -smp 1 \
    -kernel "$kernel_dir/vmlinux" -initrd "$initramfs" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
    -nic none -nographic -no-reboot </dev/null 2>&1 |
    tr -d '\r' | sed -u 's/\x1bc//g; s/\x1b\[[0-9;?]*[A-Za-z]//g' | tee "$console"
qemu_status=${PIPESTATUS[0]}
set -e
uptime_at() { sed -n "s/^UPTIME $1 \([0-9.]*\)$/\1/p" "$console" | head -n 1; }
boot_s=$(uptime_at init-start) end_s=$(uptime_at checks-end)
if [ -n "$boot_s" ] && [ -n "$end_s" ]; then
    checks_s=$(awk -v a="$boot_s" -v b="$end_s" 'BEGIN { printf "%.2f", b - a }')
    echo "kernel case: booted to init in $boot_s s, checks took $checks_s s (machine's uptime)"
fi
echo "kernel case: machine ran $(seconds_since "$booted") s (whole case $(seconds_since "$started") s)"

if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
    fail "the machine was still running after ${timeout_s} s and was killed (last check: $(grep '^CHECK ' "$console" | tail -n 1))"
fi
failures=$(grep '^CHECK .* FAILED' "$console" || true)
[ -z "$failures" ] || fail "$(echo "$failures" | sed 's/^CHECK //' | tr '\n' ';')"
summary=$(grep '^SUMMARY ' "$console" || true)
[ -n "$summary" ] || fail "no summary line on the console (qemu exit status $qemu_status)"
grep -q ' failed=0' <<<"$summary" || fail "$summary"
grep -q '^KERNEL_CHECK exit 0$' "$console" || fail "kernel_check did not exit 0"
echo "kernel case: passed"
