#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a Linux desktop
# needs: the program with the installed help path compiled in, the help file,
# a valid menu entry and the scalable icon.
# Beside it: vantrel-report and its systemd service and timer.
# And the notification agent with its XDG autostart entry.
# And the drive reader's polkit actions, the AppStream metadata and the manual
# pages, which say what the programs do.
#   check_install.sh <build dir> <bin dir> <data dir> <help file> <unit dir> <textfile dir> <autostart dir>
#                    <polkit actions dir> <man dir> <version>
set -euo pipefail
build=$1 bindir=$2 datadir=$3 helpfile=$4 unitdir=$5 textfiledir=$6 autostartdir=$7
polkitdir=$8 mandir=$9 version=${10}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" >/dev/null

fail() { echo "check_install: $*" >&2; exit 1; }
program="$stage$bindir/vantrel"
entry="$stage$datadir/applications/io.github.vantrel.desktop"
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

metainfo="$stage$datadir/metainfo/io.github.vantrel.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metadata at $metainfo"
appstreamcli validate --no-net --pedantic "$metainfo" >"$stage/appstream.log" 2>&1 ||
  fail "appstreamcli rejects $metainfo: $(cat "$stage/appstream.log")"
grep -qF '<launchable type="desktop-id">io.github.vantrel.desktop</launchable>' "$metainfo" ||
  fail "the metadata does not launch the menu entry"

policy="$stage$polkitdir/io.github.vantrel.policy"
[ -f "$policy" ] || fail "no polkit actions at $policy"
for action in io.github.vantrel.read-drives io.github.vantrel.self-test; do
  grep -qF "<action id=\"$action\">" "$policy" || fail "no action $action in $policy"
done
reader=$(sed -n 's|.*key="org.freedesktop.policykit.exec.path">\([^<]*\)<.*|\1|p' "$policy" | sort -u)
[ -n "$reader" ] && [ -x "$stage$reader" ] || fail "the actions name no installed reader: '$reader'"
# The reverse-DNS placeholder the project used before it had an id of its own.
placeholder=$(grep -rlE 'org[.]example[.]' "$stage" || true)
[ -z "$placeholder" ] || fail "installed files still use the placeholder id: $placeholder"

for page in man1/vantrel.1 man1/vantrel-notify.1 man8/vantrel-report.8; do
  file="$stage$mandir/$page"
  [ -f "$file" ] || fail "no manual page at $file"
  LC_ALL=C grep -q '[^ -~]' "$file" && fail "$file is not plain ASCII"
  warnings=$(groff -man -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $file: $warnings"
  grep -q "^\.TH .* \"Vantrel $version\"" "$file" || fail "$file is not the manual of Vantrel $version"
done
[ "$("$report" --version)" = "vantrel-report $version" ] || fail "vantrel-report --version does not say $version"
# The options the report's usage names are those its manual page describes.
options() { grep -o -- '--[a-z]*' | sort -u; }
help_options=$("$report" --help | options)
page_options=$(sed 's/\\-/-/g' "$stage$mandir/man8/vantrel-report.8" | options)
[ "$help_options" = "$page_options" ] ||
  fail "vantrel-report --help names $(echo $help_options), its manual page $(echo $page_options)"
echo "installed layout ok"
