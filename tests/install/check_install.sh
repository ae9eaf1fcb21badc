#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a Linux desktop
# needs: the program with the installed help path compiled in, the help file,
# a valid menu entry and the scalable icon.
# Beside it: vantrel-report and its systemd service and timer.
# And the notification agent with its XDG autostart entry.
#   check_install.sh <build dir> <bin dir> <data dir> <help file> <unit dir> <textfile dir> <autostart dir>
set -euo pipefail
build=$1 bindir=$2 datadir=$3 helpfile=$4 unitdir=$5 textfiledir=$6 autostartdir=$7
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" >/dev/null

fail() { echo "check_install: $*" >&2; exit 1; }
program="$stage$bindir/vantrel"
entry="$stage$datadir/applications/vantrel.desktop"
icon="$stage$datadir/icons/hicolor/scalable/apps/vantrel.svg"

[ -x "$program" ] || fail "no program at $program"
"$program" --version | grep -q "^Vantrel 1.0.0.0$" || fail "the installed program does not run"
grep -aqF "$helpfile" "$program" || fail "the installed program does not name $helpfile"
grep -aqF "$build/help/VANTREL.HLP" "$program" && fail "the installed program names the build tree's help file"
[ -s "$stage$helpfile" ] || fail "no help file at $stage$helpfile"
grep -q 'name="Introduction"' "$stage$helpfile" || fail "the help file has no topic Introduction"
[ -s "$icon" ] || fail "no icon at $icon"
[ -f "$entry" ] || fail "no menu entry at $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx "Exec=$bindir/vantrel" "$entry" || fail "the menu entry does not start $bindir/vantrel"
grep -qx "Icon=vantrel" "$entry" || fail "the menu entry does not name the icon"
report="$stage$bindir/vantrel-report"
[ -x "$report" ] || fail "no report program at $report"
"$report" --help | grep -q "^Usage: vantrel-report" || fail "the installed report does not run"
for unit in vantrel-report.service vantrel-report.timer; do
  [ -f "$stage$unitdir/$unit" ] || fail "no $unit in $stage$unitdir"
done
grep -qx "ExecStart=$bindir/vantrel-report --prometheus $textfiledir/vantrel.prom --history /var/lib/vantrel/history.sqlite3" \
  "$stage$unitdir/vantrel-report.service" ||
  fail "the service does not start $bindir/vantrel-report into $textfiledir and the history store"
grep -qx "ReadWritePaths=-$textfiledir" "$stage$unitdir/vantrel-report.service" || fail "the service may not write $textfiledir"
grep -qx "StateDirectory=vantrel" "$stage$unitdir/vantrel-report.service" || fail "the service has no /var/lib/vantrel"
[ -x "$stage$bindir/vantrel-notify" ] || fail "no notification agent at $stage$bindir/vantrel-notify"
autostart="$stage$autostartdir/vantrel-notify.desktop"
[ -f "$autostart" ] || fail "no autostart entry at $autostart"
desktop-file-validate "$autostart" || fail "desktop-file-validate rejects $autostart"
grep -qx "Exec=$bindir/vantrel-notify" "$autostart" || fail "the autostart entry does not start $bindir/vantrel-notify"
echo "installed layout ok"
