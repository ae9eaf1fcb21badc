#!/bin/bash
# Runs inside the e2e guest as root: vantrel-report --history three times
# with O_DIRECT writes to each NVMe namespace in between, nvme smart-log taken
# right after each run. The data units written that the store holds for each
# run must equal the log's at that moment; the store must be root's, readable
# by all, whole, and without a journal left behind.
#   history.sh <vantrel-report> <history_dump>
set -uo pipefail
report=$1 dump=$2
out=${VANTREL_E2E_OUT:?}
store=/var/lib/vantrel/history.sqlite3
fail() { echo "history.sh: $*" >&2; exit 1; }

install -d -m 0755 /var/lib/vantrel
# The guest has no /dev/fd for process substitution, and Python starts slowly
# under TCG: plain files and sed.
tail -n +2 "$VANTREL_E2E_NVME_NODES" >"$out/controllers.tsv"
controllers=($(cut -f1 "$out/controllers.tsv"))
((${#controllers[@]})) || fail "no NVMe controller in the guest"
for run in 1 2 3; do
    "$report" --history "$store" 2>"$out/run$run.err"
    rc=$?
    [[ $rc == 0 || $rc == 1 ]] || fail "run $run: status $rc: $(cat "$out/run$run.err")"
    for node in "${controllers[@]}"; do
        nvme smart-log -o json "/dev/$node" >"$out/run$run.$node.json" || fail "nvme smart-log $node failed"
        dd if=/dev/urandom of="/dev/${node}n1" bs=1M count=$((run * 4)) oflag=direct status=none ||
            fail "writing ${node}n1 failed"
    done
    sleep 1.1  # one run a second at most: runs are told apart by time
done

[[ $(stat -c '%a %U %F' "$store") == "600 root regular file" ]] || fail "the store is $(stat -c '%a %U %F' "$store")"
copy=/var/lib/vantrel/history.public.sqlite3
[[ $(stat -c '%a %U %F' "$copy") == "644 root regular file" ]] || fail "the published copy is $(stat -c '%a %U %F' "$copy" 2>&1)"
sqlite3 -readonly "$store" .dump >"$out/store.dump" 2>&1 || fail "cannot dump the store: $(cat "$out/store.dump")"
sqlite3 -readonly "$copy" .dump >"$out/copy.dump" 2>&1 || fail "cannot dump the copy: $(cat "$out/copy.dump")"
cmp -s "$out/store.dump" "$out/copy.dump" || fail "the published copy differs from the store (store.dump, copy.dump)"
[[ ! -e $store-journal ]] || fail "a journal was left behind"
[[ $(sqlite3 -readonly "$store" 'PRAGMA integrity_check') == ok ]] || fail "the store is not whole"
cp "$store" "$out/history.sqlite3"  # for the window's reading of it on the host

status=0
while IFS=$'\t' read -r node _ _ serial; do
    serial=$(echo $serial)  # without the padding
    "$dump" "$store" "$serial" 7 >"$out/$node.store.tsv" || fail "history_dump failed for $serial"
    for run in 1 2 3; do
        sed -n 's/^ *"data_units_written" *: *"\{0,1\}\([0-9]*\).*/\1/p' "$out/run$run.$node.json"
    done >"$out/$node.smart-log.txt"
    cut -f2 "$out/$node.store.tsv" >"$out/$node.store.txt"
    if ! diff "$out/$node.store.txt" "$out/$node.smart-log.txt" >"$out/$node.diff"; then
        echo "history.sh: $node ($serial): data units written in the store differ from nvme smart-log (store, log):" >&2
        cat "$out/$node.diff" >&2
        status=1
    fi
    [[ $(sort -u "$out/$node.smart-log.txt" | wc -l) == 3 ]] || { echo "history.sh: $node: the writes did not move the count" >&2; status=1; }
done <"$out/controllers.tsv"
((status == 0)) && echo "history of ${#controllers[@]} controllers equals nvme smart-log at each of 3 runs"
exit $status
