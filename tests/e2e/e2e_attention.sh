#!/usr/bin/env bash
# The real program on a real X server with a window manager (openbox), a system tray (trayer) and
# a desktop notification service: while ana works in another program, a message that another copy stores for her makes
# her mailbox ask for attention (_NET_WM_STATE_DEMANDS_ATTENTION, read with xprop) and brings one
# notification naming it; activating the mailbox ends the request, and a click on the
# notification brings the mailbox to the front. The messages there at sign-in alert nothing. A
# click on the tray icon brings the mailbox to the front, and its menu's "Logoff" logs off.
#
#   e2e_attention.sh <korvana binary> <e2e_seed binary> <e2e_desktop binary>
#
# Exit 0: passed; 1: failed (the step is named); 77: skipped (no X server could be started, or a
# tool is missing). On failure a picture of the screen is kept in ./e2e-attention-failure.
set -euo pipefail
shopt -s inherit_errexit
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

if [[ $# -ne 3 ]]; then
    echo "usage: $0 <korvana binary> <e2e_seed binary> <e2e_desktop binary>" >&2
    exit 2
fi
KORVANA=$(realpath "$1")
SEED=$(realpath "$2")
DESKTOP=$(realpath "$3")

# ---- outside the X server: start one and a session bus, run this script again inside ---------
if [[ ${E2E_INSIDE_X:-} != 1 ]]; then
    run_in_x attention xvfb-run Xvfb xauth xdotool xprop xmessage openbox trayer dbus-run-session \
        -- dbus-run-session -- bash "$0" "$KORVANA" "$SEED" "$DESKTOP"
fi

# ---- inside the X server -----------------------------------------------------------------------
WORK=$E2E_WORK
KEEP=$E2E_KEEP
STORE=$WORK/LindqorBD.db
NOTES=$WORK/notifications.log
STEP="start"
PIDS=()

readonly ANA=ana@lindqor.com.br
readonly BRUNO=bruno@lindqor.com.br

finish() {
    local rc=$?
    trap - EXIT
    set +e
    if [[ $rc -ne 0 ]]; then
        tell_failure $rc
        mkdir -p "$KEEP"
        "$SEED" png "$WORK/fb/Xvfb_screen0" "$KEEP/screen.png" 2>/dev/null &&
            echo "Screen picture kept in $KEEP/screen.png"
        echo "--- notifications asked for:"
        sed 's/^/  /' "$NOTES" 2>/dev/null
        for f in korvana openbox trayer service; do
            if [[ -s $WORK/$f.log ]]; then
                echo "--- output of $f:"
                sed 's/^/  /' "$WORK/$f.log"
            fi
        done
    fi
    stop_processes "${PIDS[@]}"
    exit $rc
}
trap finish EXIT
trap 'STEP="$STEP (interrupted)"; exit 1' TERM INT

x_started

# Waits (at most $2 seconds) until the command $1 succeeds.
wait_for() {
    local check=$1 limit=$2 deadline=$((SECONDS + $2))
    until eval "$check"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Waits for one visible window of process $1 titled like $2; prints its id.
wait_window() {
    local ids
    ids=$(timeout "${3:-10}" xdotool search --sync --all --onlyvisible --pid "$1" --name "$2" \
        2>/dev/null) || fail "no window /$2/ of process $1 within ${3:-10} s"
    head -n 1 <<<"$ids"
}

activate() {
    timeout 5 xdotool windowactivate --sync "$1" || fail "window $1 could not be activated"
    sleep 0.3 # Qt handles the activation before the first key
}

demands_attention() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_DEMANDS_ATTENTION; }
shown() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
notifications() { [[ -e $NOTES ]] && wc -l <"$NOTES" || echo 0; }

step "start a window manager, a system tray and a notification service"
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' 10 ||
    fail "openbox did not start"
trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 \
    >"$WORK/trayer.log" 2>&1 &
PIDS+=($!)
wait_for 'xdotool search --onlyvisible --name "^panel$" >/dev/null 2>&1' 10 ||
    fail "trayer did not start"
"$DESKTOP" notifications "$NOTES" >"$WORK/service.log" 2>&1 &
PIDS+=($!)
wait_for '"$DESKTOP" click 0 2>/dev/null' 10 || fail "the notification service did not start"

step "a store with ana and bruno, and one message for ana before she signs in"
"$SEED" init "$STORE" "$ANA" senha-ana "$BRUNO" senha-bruno || fail "could not create the store"
"$DESKTOP" send "$STORE" "$BRUNO" "$ANA" "Antes" "ja estava la" || fail "could not store a message"

step "sign in as $ANA"
mkdir -m 700 "$WORK/runtime"
KORVANA_STORE=$STORE XDG_RUNTIME_DIR=$WORK/runtime "$KORVANA" >"$WORK/korvana.log" 2>&1 &
PID=$!
PIDS+=("$PID")
MAIN=$(wait_window "$PID" '^Korvana$' 15)
activate "$MAIN"
type_text "$ANA"
keys Return
type_text senha-ana
keys Return Return
MAILBOX=$(wait_window "$PID" "^Korvana - B E M  V I N D O \.\.:: ${ANA//./\\.} ::\.\.\$" 10)

step "ana works in another program: the message there at sign-in alerts nothing"
xmessage -title "Outro programa" "outro programa" >/dev/null 2>&1 &
PIDS+=($!)
OTHER=$(timeout 10 xdotool search --sync --onlyvisible --name '^Outro programa$' 2>/dev/null |
    head -n 1) || fail "the other program's window did not show"
activate "$OTHER"
sleep 2.5 # two ticks
demands_attention "$MAILBOX" && fail "the mailbox asks for attention for a message there at sign-in"
[[ $(notifications) -eq 0 ]] || fail "a notification came for a message there at sign-in"

step "another copy stores a message for ana: the mailbox asks for attention, one notification"
# The subject carries markup, which the service (it reads bodies as markup) must get as text.
"$DESKTOP" send "$STORE" "$BRUNO" "$ANA" "Reuniao <b>sexta</b> & cafe" "as 10h" ||
    fail "could not store a message"
wait_for 'demands_attention "$MAILBOX"' 5 || fail "the mailbox does not ask for attention"
wait_for '[[ $(notifications) -eq 1 ]]' 5 || fail "no notification came"
IFS=$'\t' read -r NOTE summary body <"$NOTES"
[[ $summary == "$BRUNO" && $body == "Reuniao &lt;b&gt;sexta&lt;/b&gt; &amp; cafe" ]] ||
    fail "the notification says \"$summary\" / \"$body\", not the sender and the subject"
sleep 2 # later ticks repeat nothing
[[ $(notifications) -eq 1 ]] || fail "a message already notified was notified again"

step "activating the mailbox ends the request for attention"
activate "$MAILBOX"
wait_for '! demands_attention "$MAILBOX"' 5 || fail "the mailbox still asks for attention"

step "a click on the notification brings the mailbox to the front"
activate "$OTHER"
"$DESKTOP" send "$STORE" "$BRUNO" "$ANA" "Outra" "x" || fail "could not store a message"
wait_for '[[ $(notifications) -eq 2 ]]' 5 || fail "no notification came for the second message"
NOTE=$(tail -n 1 "$NOTES" | cut -f 1)
"$DESKTOP" click "$NOTE" || fail "the notification service did not take the click"
wait_for '[[ $(xdotool getactivewindow 2>/dev/null) == "$MAILBOX" ]]' 5 ||
    fail "the mailbox is not the active window after the click"
wait_for '! demands_attention "$MAILBOX"' 5 || fail "the mailbox still asks for attention"

step "a click on the tray icon brings the mailbox to the front"
# The icon is the program's one small window, embedded in the tray.
tray_icon() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$PID" --name '.' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        if ((WIDTH <= 64 && HEIGHT <= 64)); then
            echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
            return 0
        fi
    done
    return 1
}
wait_for 'tray_icon >/dev/null' 5 || fail "no tray icon while ana is signed in"
read -r ICON_X ICON_Y < <(tray_icon)
activate "$OTHER"
xdotool mousemove --sync "$ICON_X" "$ICON_Y" click 1
wait_for '[[ $(xdotool getactivewindow 2>/dev/null) == "$MAILBOX" ]]' 5 ||
    fail "the mailbox is not the active window after a click on the tray icon"

step "the tray menu's \"Logoff\" logs off"
BEFORE=$(xdotool search --onlyvisible --pid "$PID" --name '.' 2>/dev/null | sort)
xdotool click 3 # the pointer is still on the icon
menu_window() {
    comm -13 <(echo "$BEFORE") <(xdotool search --onlyvisible --pid "$PID" --name '.' 2>/dev/null |
        sort) | head -n 1
}
wait_for '[[ -n $(menu_window) ]]' 5 || fail "the tray menu did not open"
sleep 0.5
# Two items, "Abrir" and "Logoff": Up from none chosen is the last.
keys Up Return
wait_for '! shown "$MAILBOX"' 5 ||
    fail "the mailbox is still shown after \"Logoff\""
wait_for '! tray_icon >/dev/null' 5 || fail "the tray icon is still there after log-off"

kill -0 "$PID" 2>/dev/null || fail "the program ended"
STEP="done"
log "PASSED"
