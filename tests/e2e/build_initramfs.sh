#!/bin/bash
# Builds the e2e guest's initramfs from what is installed on this machine:
# busybox-static, the ATA/SCSI/NVMe/virtio/9p/overlay modules of the newest
# installed kernel (with their dependencies from modules.dep) and guest_init.sh
# as /init.
#
#   build_initramfs.sh OUT.cpio.gz
#
# Also writes OUT.cpio.gz.kernel: the path of the kernel these modules belong
# to, which run_guest.sh boots. Where the kernel can boot through PVH, that is
# OUT.cpio.gz.vmlinux, the image unpacked from /boot/vmlinuz-*: under TCG,
# unpacking an xz kernel at every boot costs about 3 s. Every file is replaced
# atomically, so a reader never sees half of one. Always rebuilds; callers
# decide when (run_guest.sh rebuilds when the archive is missing or older than
# this script or guest_init.sh).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/common.sh"

[[ $# -eq 1 ]] || e2e_die "usage: build_initramfs.sh OUT.cpio.gz"
out=$1
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

kver=$(e2e_kernel_version)
kernel=/boot/vmlinuz-$kver
moddir=/lib/modules/$kver
busybox=/bin/busybox

# What the guest needs: both ATA host drivers, disks and CDs, virtio 9p for the
# shared folders, and overlay for a writable root. crct10dif_generic and
# crc64_rocksoft_generic stand in for the soft dependencies of sd_mod's CRC
# helpers, which modules.dep does not list. loop and the FAT, ext4 and ISO 9660
# file systems (with their code pages and ext4's crc32c) let the volume test
# mount images of each. nvme (with nvme_core) drives QEMU's NVMe controllers.
# xhci_pci, usb_storage and uas reach the SCSI disks of QEMU's USB enclosures.
readonly WANTED_MODULES=(
    scsi_mod libata ata_piix libahci ahci sd_mod cdrom sr_mod
    crct10dif_generic crc64_rocksoft_generic
    virtio_pci 9pnet_virtio 9p overlay
    loop vfat nls_cp437 nls_utf8 nls_ascii isofs crc32c_generic ext4
    nvme
    xhci_pci usb_storage uas
)

check_inputs() {
    [[ -r $kernel ]] || e2e_die "cannot read $kernel"
    # The initramfs has no C library: busybox must be the static build.
    [[ -x $busybox ]] || e2e_die "$busybox missing (install busybox-static)"
    ! ldd "$busybox" >/dev/null 2>&1 || e2e_die "$busybox is not static (install busybox-static)"
}

# Fills load_order with the module files (relative to moddir), each after
# everything it depends on.
resolve_modules() {
    local path deps name
    declare -gA path_of=() deps_of=() visited=()
    load_order=()
    while IFS=: read -r path deps; do
        name=${path##*/}
        name=${name%%.ko*}
        path_of[${name//-/_}]=$path
        deps_of[$path]=$deps
    done <"$moddir/modules.dep"
    for name in "${WANTED_MODULES[@]}"; do
        [[ -n ${path_of[$name]:-} ]] || e2e_die "module $name not found in $moddir/modules.dep"
        visit_module "${path_of[$name]}"
    done
}

visit_module() {
    local path=$1 dep
    [[ -z ${visited[$path]:-} ]] || return 0
    visited[$path]=1
    for dep in ${deps_of[$path]}; do
        visit_module "$dep"
    done
    load_order+=("$path")
}

# Modules go in uncompressed so busybox insmod can load any of them;
# etc/modules.load lists them in load order for /init.
stage_modules() {
    local path src dst
    for path in "${load_order[@]}"; do
        src=$moddir/$path
        dst=lib/modules/$kver/${path%.ko*}.ko
        mkdir -p "$stage/$(dirname "$dst")"
        case $src in
        *.ko) cp "$src" "$stage/$dst" ;;
        *.ko.xz) xz -dc "$src" >"$stage/$dst" ;;
        *.ko.zst) zstd -qdc "$src" >"$stage/$dst" ;;
        *.ko.gz) gzip -dc "$src" >"$stage/$dst" ;;
        *) e2e_die "unknown module format: $src" ;;
        esac
        echo "$dst" >>"$stage/etc/modules.load"
    done
    echo "$kver" >"$stage/etc/kernel-release"
}

stage_tree() {
    mkdir -p "$stage"/{bin,dev,proc,sys,etc,host,overlay,newroot,results}
    # /init links the applets itself (busybox --install): hundreds of ln calls
    # here would take seconds.
    cp "$busybox" "$stage/bin/busybox"
    install -m 0755 "$here/guest_init.sh" "$stage/init"
    stage_modules
}

write_archive() {
    (cd "$stage" && find . -print0 | LC_ALL=C sort -z |
        cpio --quiet --null --create --format=newc --owner=0:0 --reproducible) |
        gzip -n -6 >"$out.tmp.$$"
}

# Prints the path to boot: the unpacked ELF image when the kernel has a PVH
# entry point and an xz payload (Debian's), else the bzImage itself.
unpack_kernel() {
    local offset
    if grep -q '^CONFIG_PVH=y' "/boot/config-$kver" 2>/dev/null &&
        offset=$(LC_ALL=C grep -m 1 -obUaP '\xfd7zXZ(?=\x00)' "$kernel") &&
        xz -dc --single-stream <(tail -c "+$((${offset%%:*} + 1))" "$kernel") >"$out.vmlinux.tmp.$$" 2>/dev/null &&
        [[ $(head -c 4 "$out.vmlinux.tmp.$$" | od -An -c | tr -d ' ') == '177ELF' ]]; then
        mv -f "$out.vmlinux.tmp.$$" "$out.vmlinux"
        echo "$out.vmlinux"
    else
        rm -f "$out.vmlinux"
        echo "$kernel"
    fi
}

check_inputs
stage=$(mktemp -d)
trap 'rm -rf "$stage" "$out.tmp.$$" "$out.kernel.tmp.$$" "$out.vmlinux.tmp.$$"' EXIT
resolve_modules
stage_tree
write_archive
unpack_kernel >"$out.kernel.tmp.$$"
mv -f "$out.kernel.tmp.$$" "$out.kernel"
mv -f "$out.tmp.$$" "$out"
e2e_log "initramfs for $kver: $out (${#load_order[@]} modules), kernel $(cat "$out.kernel")"
