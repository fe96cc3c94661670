#!/usr/bin/env bash
# Two copies of the real program on one store, on a real X server, driven by real key and mouse
# events: ana sends a message to bruno, bruno sees it arrive in "Novas", opens it and answers.
#
#   e2e_two_copies.sh <korvana binary> <e2e_seed binary>
#
# Exit 0: passed; 1: failed (the step is named); 77: skipped (no X server could be started).
# On failure a picture of the screen, the store's messages and the copies' output are kept in
# ./e2e-two-copies-failure. E2E_SHOTS=1 keeps a picture after every step as well.
set -euo pipefail
shopt -s inherit_errexit
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

if [[ $# -ne 2 ]]; then
    echo "usage: $0 <korvana binary> <e2e_seed binary>" >&2
    exit 2
fi
KORVANA=$(realpath "$1")
SEED=$(realpath "$2")

# ---- outside the X server: start one, run this script again inside it -------------------------
if [[ ${E2E_INSIDE_X:-} != 1 ]]; then
    run_in_x two-copies xvfb-run Xvfb xauth xdotool -- bash "$0" "$KORVANA" "$SEED"
fi

# ---- inside the X server -----------------------------------------------------------------------
WORK=$E2E_WORK
KEEP=$E2E_KEEP
STORE=$WORK/LindqorBD.db
# Over the test server (KORVANA_TEST_STORE, its superuser's URI): a fresh database, dropped at
# the end.
# E2E_STORE: an existing, empty store of your own (made by korvana-store init), for instance one
# set up as the README's office section says; the accounts are added to it.
DATABASE=""
if [[ -n ${E2E_STORE:-} ]]; then
    STORE=$E2E_STORE
elif [[ -n ${KORVANA_TEST_STORE:-} ]]; then
    DATABASE=korvana_e2e_$$
    psql "$KORVANA_TEST_STORE" -qc "CREATE DATABASE $DATABASE" >/dev/null
    # The copies' shared role, named after the database as e2e_seed names the store's roles;
    # each copy signs in as its account's own role.
    psql "$KORVANA_TEST_STORE" -qc "CREATE ROLE ${DATABASE}_copias LOGIN PASSWORD 'copias'" \
        >/dev/null
    STORE=${KORVANA_TEST_STORE/\/postgres\?//$DATABASE?}
    PROGRAM_STORE="$STORE&user=${DATABASE}_copias&password=copias"
fi
PROGRAM_STORE=${PROGRAM_STORE:-$STORE}
STEP="start"
SHOT=0
PID_A=""
PID_B=""

readonly ANA=ana@lindqor.com.br
readonly BRUNO=bruno@lindqor.com.br
readonly SUBJECT="Reuniao de sexta-feira"
readonly TEXT="Bruno, a reuniao fica para as 10h na sala 2."
readonly ANSWER="Combinado, Ana. Ate sexta!"

screenshot() {
    mkdir -p "$KEEP"
    SHOT=$((SHOT + 1))
    "$SEED" png "$WORK/fb/Xvfb_screen0" "$KEEP/$(printf '%02d' "$SHOT")-$1.png" 2>/dev/null || true
}

finish() {
    local rc=$?
    trap - EXIT
    set +e
    if [[ $rc -ne 0 ]]; then
        tell_failure $rc
        screenshot failure
        "$SEED" dump "$STORE" >"$KEEP/messages.tsv" 2>&1
        echo "--- windows on the screen:"
        for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            echo "  $w pid $(xdotool getwindowpid "$w" 2>/dev/null) \"$(xdotool getwindowname "$w")\""
        done
        echo "--- messages in the store (ID Usuario PARA ASSUNTO LIDA MSG):"
        sed 's/^/  /' "$KEEP/messages.tsv"
        for copy in a b; do
            if [[ -s $WORK/copy-$copy.log ]]; then
                echo "--- output of copy ${copy^^}:"
                sed 's/^/  /' "$WORK/copy-$copy.log"
                cp "$WORK/copy-$copy.log" "$KEEP/"
            fi
        done
        echo "Screen picture and store dump kept in $KEEP"
    fi
    # Unquoted: a copy not started yet has no pid.
    stop_processes $PID_A $PID_B
    if [[ -n $DATABASE ]]; then
        psql "$KORVANA_TEST_STORE" -qc "DROP DATABASE IF EXISTS $DATABASE WITH (FORCE)" >/dev/null
        psql "$KORVANA_TEST_STORE" -qAtc "SELECT rolname FROM pg_roles WHERE \
            starts_with(rolname, '${DATABASE}_') ORDER BY rolcanlogin DESC" |
            while read -r role; do psql "$KORVANA_TEST_STORE" -qc "DROP ROLE \"$role\""; done
    fi
    exit $rc
}
trap finish EXIT
trap 'STEP="$STEP (interrupted)"; exit 1' TERM INT

x_started

# The program's top-level windows of one copy, visible, whose title matches the pattern.
windows_of() { xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null || true; }

# Waits (at most $3 seconds) for one visible window of copy $1 titled like $2; prints its id.
wait_window() {
    local pid=$1 pattern=$2 limit=${3:-10} ids
    if ! ids=$(timeout "$limit" xdotool search --sync --all --onlyvisible --pid "$pid" \
        --name "$pattern" 2>/dev/null); then
        kill -0 "$pid" 2>/dev/null || fail "the copy (pid $pid) has ended"
        fail "no window titled /$pattern/ within $limit s"
    fi
    [[ $(wc -w <<<"$ids") -eq 1 ]] || fail "more than one window titled /$pattern/: $ids"
    echo "$ids"
}

# Waits (at most $3 seconds) until copy $1 shows no window titled like $2.
wait_gone() {
    local pid=$1 pattern=$2 limit=${3:-10} deadline=$((SECONDS + ${3:-10}))
    while [[ -n $(windows_of "$pid" "$pattern") ]]; do
        ((SECONDS < deadline)) || fail "window /$pattern/ still open after $limit s"
        sleep 0.1
    done
}

# There is no window manager: the test gives a window the keyboard focus itself, on top.
focus() {
    xdotool windowraise "$1"
    timeout 5 xdotool windowfocus --sync "$1" || fail "window $1 did not get the keyboard focus"
    sleep 0.3 # Qt handles the focus change before the first key
}


# The one information box of copy $1 ("Lindqor Software"), answered with Enter.
confirm_box() {
    local box
    box=$(wait_window "$1" '^Lindqor Software$' 10)
    focus "$box"
    keys Return
    wait_gone "$1" '^Lindqor Software$' 5
}

# The messages in the store, one tab-separated line each: ID Usuario PARA ASSUNTO LIDA MSG.
messages() { "$SEED" dump "$STORE"; }

checkpoint() { [[ ${E2E_SHOTS:-} != 1 ]] || screenshot "$1"; }

start_copy() {
    mkdir -m 700 "$WORK/runtime-$1"
    KORVANA_STORE=$PROGRAM_STORE QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$WORK/runtime-$1 \
        "$KORVANA" >"$WORK/copy-$1.log" 2>&1 &
    echo $!
}

# Signs in on the login window of copy $1 with login $2 and password $3; prints the mailbox id.
sign_in() {
    local pid=$1 login=$2 password=$3 main mailbox
    main=$(wait_window "$pid" '^Korvana$' 15)
    focus "$main"
    # The focus starts in TxtLogin; Enter moves on to TxtSenha and to the button, which it presses.
    type_text "$login"
    keys Return
    type_text "$password"
    keys Return Return
    mailbox=$(wait_window "$pid" "^Korvana - B E M  V I N D O \.\.:: ${login//./\\.} ::\.\.\$" 10)
    echo "$mailbox"
}

# ---- the road of one message -------------------------------------------------------------------
step "create a store with the accounts of ana and bruno"
seed=init
[[ -n ${E2E_STORE:-} ]] && seed=accounts
"$SEED" $seed "$STORE" "$ANA" senha-ana "$BRUNO" senha-bruno || fail "could not create the store"

step "start copy A and copy B on the same store"
PID_A=$(start_copy a)
PID_B=$(start_copy b)

step "copy A: sign in as $ANA"
MAILBOX_A=$(sign_in "$PID_A" "$ANA" senha-ana)
checkpoint signed-in-a

step "copy B: sign in as $BRUNO"
MAILBOX_B=$(sign_in "$PID_B" "$BRUNO" senha-bruno)
checkpoint signed-in-b

step "copy A: open the compose window with Alt+E (\"&Enviar Menssagem\")"
focus "$MAILBOX_A"
keys alt+e
COMPOSE_A=$(wait_window "$PID_A" '^Korvana - Enviar Menssagem$' 10)

step "copy A: choose $BRUNO in the recipient list, type subject and text"
focus "$COMPOSE_A"
# The pointer goes to the empty corner of the screen, off the drop-down list, so that only the
# keys choose in it.
read -r SCREEN_W SCREEN_H < <(xdotool getdisplaygeometry)
xdotool mousemove $((SCREEN_W - 1)) $((SCREEN_H - 1))
# Focus starts on "&Enviar MSG"; the tab order goes on to "&Limpar", the recipient list, the
# subject and the text.
keys Tab Tab
keys alt+Down
sleep 0.4
type_text "bruno" # the list's keyboard search
keys Return
keys Tab
type_text "$SUBJECT"
keys Tab
type_text "$TEXT"
checkpoint compose-a

step "copy A: send with Alt+E (\"&Enviar MSG\") and confirm the success box"
keys alt+e
confirm_box "$PID_A"
wait_gone "$PID_A" '^Korvana - Enviar Menssagem$' 5
[[ $(messages | awk -F'\t' -v a="$ANA" -v b="$BRUNO" -v s="$SUBJECT" \
    '$2 == a && $3 == b && $4 == s && $5 == "N"' | wc -l) -eq 1 ]] ||
    fail "the store does not hold the message from $ANA to $BRUNO as unread"
checkpoint sent-a

step "copy B: the message arrives in \"Novas\" and opens with a double-click on its row"
# The mailbox re-reads the store every second; an empty list answers the double-click with a
# warning box instead of the read window, so a few tries cover a slow tick.
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$MAILBOX_B")"
# Two 41-pixel strips, the row of tabs and the list's title row lie above the first row. A
# double-click on the title row or below the last row opens the current (first) message too,
# so the estimate need not be exact.
ROW_X=$((X + WIDTH / 3))
ROW_Y=$((Y + 82 + 52))
READ_B=""
for attempt in 1 2 3; do
    focus "$MAILBOX_B"
    xdotool mousemove --sync "$ROW_X" "$ROW_Y"
    xdotool click --repeat 2 --delay 80 1
    if READ_B=$(timeout 3 xdotool search --sync --all --onlyvisible --pid "$PID_B" \
        --name '^Korvana - Lendo Menssagem$' 2>/dev/null); then
        break
    fi
    READ_B=""
    if [[ -n $(windows_of "$PID_B" '^Lindqor Software$') ]]; then
        log "  \"Novas\" still empty (try $attempt)"
        confirm_box "$PID_B"
    fi
    sleep 1
done
[[ -n $READ_B ]] || fail "the read window did not open: the message is not listed in bruno's \"Novas\""
checkpoint read-b
[[ $(messages | awk -F'\t' -v a="$ANA" -v s="$SUBJECT" '$2 == a && $4 == s && $5 == "S"' |
    wc -l) -eq 1 ]] || fail "opening the message did not mark it read"

step "copy B: \"Responder\" opens the answer with recipient and subject preset"
focus "$READ_B"
# The button has the focus when the read window opens.
keys space
COMPOSE_B=$(wait_window "$PID_B" '^Korvana - Enviar Menssagem$' 10)
focus "$COMPOSE_B"
# "&Enviar MSG", "&Limpar", the recipient list, the subject, then the text.
keys Tab Tab Tab Tab
type_text "$ANSWER"
checkpoint answer-b

step "copy B: send the answer with Alt+E and confirm the success box"
keys alt+e
confirm_box "$PID_B"
wait_gone "$PID_B" '^Korvana - Enviar Menssagem$' 5
wait_gone "$PID_B" '^Korvana - Lendo Menssagem$' 5
checkpoint answered-b

step "check the messages in the store"
ROWS=$(messages)
printf '%s\n' "$ROWS" | sed 's/^/  /'
[[ $(printf '%s\n' "$ROWS" | wc -l) -eq 2 ]] || fail "expected 2 messages in the store"
IFS=$'\t' read -r _ from to subject lida body <<<"$(sed -n 1p <<<"$ROWS")"
[[ $from == "$ANA" && $to == "$BRUNO" && $subject == "$SUBJECT" && $body == "$TEXT" ]] ||
    fail "the first message is not ana's message to bruno as typed"
[[ $lida == S ]] || fail "ana's message has LIDA \"$lida\", not \"S\" after bruno opened it"
IFS=$'\t' read -r _ from to subject lida body <<<"$(sed -n 2p <<<"$ROWS")"
[[ $from == "$BRUNO" && $to == "$ANA" ]] || fail "the answer does not go from bruno to ana"
[[ $subject == "$SUBJECT" ]] || fail "the answer's subject is \"$subject\", not \"$SUBJECT\""
[[ $body == "$ANSWER" ]] || fail "the answer's text is \"$body\", not \"$ANSWER\""
[[ $lida == N ]] || fail "the answer has LIDA \"$lida\", not \"N\""

step "both copies are still running"
kill -0 "$PID_A" 2>/dev/null || fail "copy A ended"
kill -0 "$PID_B" 2>/dev/null || fail "copy B ended"
STEP="done"
log "PASSED"
