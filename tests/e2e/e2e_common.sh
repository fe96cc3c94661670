# What the end-to-end scripts share; sourced by them, after `set -euo pipefail`.
#
# A script runs twice: first outside any X server, where run_in_x starts one and runs the script
# again inside it (E2E_INSIDE_X=1), with a work folder (E2E_WORK) and the folder a failure is
# kept in (E2E_KEEP). Inside, x_started tells the outside run that the X server came up.

readonly SKIP=77

# run_in_x NAME TOOL... -- COMMAND...: skips (exit 77) when a tool is missing or no X server
# could be started; otherwise runs COMMAND in a new X server and exits with its exit code.
run_in_x() {
    local name=$1 tool work keep rc=0
    shift
    while [[ $1 != -- ]]; do
        tool=$1
        shift
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed"
            exit $SKIP
        fi
    done
    shift
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvana-$name.XXXXXX")
    keep=$PWD/e2e-$name-failure
    rm -rf "$keep"
    mkdir -p "$work/fb"
    # The whole run stays well inside the CTest timeout, whatever hangs inside. -noreset: by
    # default the server resets when its last client leaves, and a client that connects during
    # that reset (openbox right after x_started's check) is refused.
    E2E_INSIDE_X=1 E2E_WORK=$work E2E_KEEP=$keep \
        timeout --kill-after=5 80 \
        xvfb-run -a -e "$work/xvfb.err" \
        -s "-screen 0 1280x1024x24 -fbdir $work/fb -nolisten tcp -noreset" \
        "$@" || rc=$?
    if [[ ! -e $work/x-started ]]; then
        echo "SKIPPED: no X server could be started (xvfb-run exit code $rc)"
        sed 's/^/  Xvfb: /' "$work/xvfb.err" 2>/dev/null | tail -n 5 || true
        rm -rf "$work"
        exit $SKIP
    fi
    if [[ $rc -eq 124 || $rc -eq 137 ]]; then
        echo "FAILED: the run did not finish within 80 s"
    fi
    if [[ $rc -ne 0 && -s $work/xvfb.err ]]; then
        echo "--- output of Xvfb:"
        sed 's/^/  /' "$work/xvfb.err" | tail -n 20
    fi
    rm -rf "$work"
    exit $rc
}

# Inside the X server: skips when it does not answer, else tells the outside run it started.
x_started() {
    if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
        echo "SKIPPED: the X server on $DISPLAY does not answer"
        exit $SKIP
    fi
    touch "$E2E_WORK/x-started"
}

log() { printf '[%2ss] %s\n' "$SECONDS" "$*"; }

step() {
    STEP=$*
    log "$STEP"
}

# Also called inside $(...): the reason goes through a file, and the script's finish() tells it.
fail() {
    echo "$*" >"$E2E_WORK/failure"
    exit 1
}

# The failure line for exit code $1, with the step it stopped at.
tell_failure() {
    if [[ -s $E2E_WORK/failure ]]; then
        echo "FAILED at step \"$STEP\": $(cat "$E2E_WORK/failure")"
    else
        echo "FAILED at step \"$STEP\" (exit code $1)"
    fi
}

# Ends the processes given: TERM, then KILL for any still running after 2 s.
stop_processes() {
    local pid
    for pid in "$@"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "$@"; do
        for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}

keys() { xdotool key --delay 60 "$@"; }
type_text() { xdotool type --delay 25 -- "$1"; }
