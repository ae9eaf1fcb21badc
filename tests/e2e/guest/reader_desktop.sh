#!/bin/bash
# Sourced in the e2e guest, as root: the desktop a drive reader runs on.
# Uses the guest's job environment (VANTREL_E2E_*) and `results`, which the
# script that sources it sets.
# shellcheck disable=SC2154

# For --as reader: the reader installed where the program looks for it, its
# polkit action, a rule that grants or denies it, and the system bus with
# polkitd on it, as a desktop machine has them.
prepare_reader() {
    [[ $VANTREL_E2E_USER == reader ]] || return 0
    install -D -m 0755 "$VANTREL_E2E_READER" "$VANTREL_E2E_READER_PATH"
    install -D -m 0644 "$VANTREL_E2E_READER_POLICY" /usr/share/polkit-1/actions/io.github.vantrel.policy
    local verdict=NO self_test=NO
    [[ $VANTREL_E2E_POLKIT == grant ]] && verdict=YES
    [[ ${VANTREL_E2E_POLKIT_SELF_TEST:-$VANTREL_E2E_POLKIT} == grant ]] && self_test=YES
    install -d -m 0755 /etc/polkit-1/rules.d
    cat >/etc/polkit-1/rules.d/50-vantrel-e2e.rules <<RULES
polkit.addRule(function(action, subject) {
    if (action.id == "io.github.vantrel.read-drives")
        return polkit.Result.$verdict;
    if (action.id == "io.github.vantrel.self-test")
        return polkit.Result.$self_test;
});
RULES
    # The command asks for its reader to be killed through this file.
    (
        while :; do
            if [[ -e $VANTREL_E2E_OUT/kill-reader ]] && pkill -KILL -f "^$VANTREL_E2E_READER_PATH"; then
                sleep 0.2
                rm -f "$VANTREL_E2E_OUT/kill-reader"
            fi
            sleep 0.1
        done
    ) &
    install -d -o messagebus -g messagebus /run/dbus
    dbus-daemon --system --fork || echo "dbus-daemon failed" >&2
    /usr/lib/polkit-1/polkitd --no-debug >"$results/polkitd.log" 2>&1 &
    local tries
    for tries in $(seq 100); do
        dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true' && return 0
        sleep 0.1
    done
    echo "polkitd did not come up" >&2
}
