#!/bin/bash
# Runs inside the e2e guest as root: mounts a FAT, an ext4 and an ISO 9660
# image, writes what findmnt, blkid and statvfs (stat -f) say of each, then
# runs the volume test binary given as $1, which compares the program's rows
# with those files.
set -euo pipefail
test_binary=$1
out=${VANTREL_E2E_OUT:?}
work=$(mktemp -d)
mkdir -p "$work/iso-tree" /media/vantrel-fat /media/vantrel-ext4 /media/vantrel-iso
echo "volume test" >"$work/iso-tree/readme.txt"

truncate -s 48M "$work/fat.img"
mkfs.vfat -n VANTRELFAT -i C0DE0001 "$work/fat.img" >/dev/null
truncate -s 64M "$work/ext4.img"
mkfs.ext4 -q -F -L VANTRELEXT -U 5e7a3c1f-9b2d-4c8e-a1f0-123456789abc "$work/ext4.img"
xorriso -as mkisofs -quiet -V VANTRELISO -o "$work/disc.iso" "$work/iso-tree"

mount -o loop "$work/fat.img" /media/vantrel-fat
mount -o loop "$work/ext4.img" /media/vantrel-ext4
mount -o loop,ro "$work/disc.iso" /media/vantrel-iso
echo "some data" >/media/vantrel-ext4/data.txt

{
    printf 'target\tfstype\tsource\tlabel\tuuid\tblocks\tbfree\tbsize\n'
    for target in /media/vantrel-fat /media/vantrel-ext4 /media/vantrel-iso; do
        source=$(findmnt -n -o SOURCE --target "$target")
        fstype=$(findmnt -n -o FSTYPE --target "$target")
        label=$(blkid -o value -s LABEL "$source" || true)
        uuid=$(blkid -o value -s UUID "$source" || true)
        # No /dev/fd in the guest, so no process substitution.
        sizes=$(stat -f -c '%b %f %S' "$target")
        read -r blocks bfree bsize <<<"$sizes"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$target" "$fstype" "$source" "$label" "$uuid" \
            "$blocks" "$bfree" "$bsize"
    done
} >"$out/volumes.tsv"
findmnt -l >"$out/findmnt.txt"
df -B1M >"$out/df.txt" || true
blkid >"$out/blkid.txt" || true

VANTREL_E2E_VOLUMES="$out/volumes.tsv" "$test_binary"
