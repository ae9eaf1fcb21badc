# shellcheck shell=bash
# Sourced by the notification agent's e2e scripts, run as root in the guest,
# which define fail(): an ordinary user's session (uid 65534, a fresh home,
# its own session bus) with python3-dbusmock's notification server, which
# logs every call to $notify_log, and vantrel-notify in it (its standard
# error in OUT/agent.err).
#
#   notify_session_start AGENT [NAME=VALUE...]   returns once the server is up;
#                                   NAME=VALUE join the session's environment
#   notify_calls METHOD             calls of METHOD the server has taken
#   notify_wait_calls N TENTHS METHOD   waits at most TENTHS tenths of a second
#                                   for N calls of METHOD
#   notify_session_stop             ends the session and waits for it
#
# The session ends when OUT/session.stop appears, so a script's fail() ends
# it by touching that file.

notify_log=$VANTREL_E2E_OUT/server.log

notify_session_start() {
    local agent=$1 out=$VANTREL_E2E_OUT home=/tmp/home-65534
    shift
    install -d -o 65534 -g 65534 -m 0700 "$home"
    touch "$notify_log" && chown 65534 "$notify_log"
    # shellcheck disable=SC2016 # the session's own script, its arguments after it
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 "$@" \
        dbus-run-session -- bash -c '
            /usr/bin/python3 -m dbusmock --template notification_daemon -l "$1" &
            for _ in $(seq 300); do
                # Asked of the bus: a call to the name would start an installed
                # notification daemon through D-Bus activation.
                gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
                    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null |
                    grep -q true && break
                sleep 0.1
            done
            touch "$3/server.ready"
            "$2" 2>"$3/agent.err" &
            while [ ! -e "$3/session.stop" ]; do sleep 0.2; done
            kill %2 %1' _ "$notify_log" "$agent" "$out" &
    notify_session_pid=$!
    for _ in $(seq 300); do
        [[ -e $out/server.ready ]] && return 0
        sleep 0.1
    done
    fail "the mock notification server did not start"
}

notify_calls() { grep -cE "^[0-9.]+ $1 " "$notify_log"; }

notify_wait_calls() {
    for _ in $(seq "$2"); do
        (($(notify_calls "$3") >= $1)) && return 0
        sleep 0.1
    done
    return 1
}

notify_session_stop() {
    touch "$VANTREL_E2E_OUT/session.stop"
    wait "$notify_session_pid"
}
