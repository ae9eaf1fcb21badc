# shellcheck shell=bash
# Helpers shared by the e2e scripts; sourced, not run.

e2e_die() {
    echo "e2e: $*" >&2
    exit 1
}

e2e_log() {
    echo "e2e: $*" >&2
}

# The guest boots the newest installed kernel that also has its modules, since
# the initramfs carries modules that must match it exactly.
# VANTREL_E2E_KERNEL_VERSION picks another one.
e2e_kernel_version() {
    if [[ -n ${VANTREL_E2E_KERNEL_VERSION:-} ]]; then
        echo "$VANTREL_E2E_KERNEL_VERSION"
        return
    fi
    local image version found=""
    for image in /boot/vmlinuz-*; do
        [[ -e $image ]] || continue
        version=${image#/boot/vmlinuz-}
        [[ -f /lib/modules/$version/modules.dep ]] && found+="$version"$'\n'
    done
    [[ -n $found ]] || e2e_die "no /boot/vmlinuz-* with modules under /lib/modules (install linux-image-amd64)"
    sort -V <<<"$found" | grep . | tail -n 1
}
