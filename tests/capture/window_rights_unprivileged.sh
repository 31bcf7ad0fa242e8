#!/usr/bin/env bash
# The window holds no capability: run as nobody (tests/support/unprivileged.py
# hands a launcher in place of the program), an MTR run from the MTR tab
# fills the hop table through the capture helper, while getpcaps shows the
# window with no capability and the helper has dropped its own; killing the
# window ends the helper.
# Screenshots: build/tests/app/screenshots/window_rights_unprivileged.
source "${VELNORA_SOURCE_DIR:?}/tests/app/window_lib.sh"
command -v getpcaps >/dev/null || skip "getpcaps (package libcap2-bin) is not installed"

setup_namespace
start_xvfb
write_settings
sed -i 's/"mtrTarget": "127.0.0.1"/"mtrTarget": "192.0.2.1"/' "$work/settings.json"
# The program's home, lock file, runtime folder and exit report belong to the user it runs as.
touch "$work/exit-threads.txt"
chown nobody:nogroup "$work" "$work/home" "$work/run" "$work/exit-threads.txt"
start_program
[[ $(stat -c %U "/proc/$program_pid") == nobody ]] || fail "the program does not run as nobody"
expect_screen 01-locked locked
type_password
expect_screen 02-unlocked unlocked

start_mtr_run 03-running  # UDP probes to the namespace's gateway
note "hop table filled through the capture helper"

# No capability in the window: getpcaps prints "PID: =" for an empty set.
caps=$(getpcaps "$program_pid" 2>&1)
note "getpcaps of the window: $caps"
[[ $caps == "$program_pid: =" ]] || fail "the window holds capabilities: $caps"
helper=$(pgrep -P "$program_pid" -x velnora-connect || true)
[[ $(wc -w <<<"$helper") -eq 1 ]] || fail "expected one capture helper, found: '$helper'"
[[ $(readlink "/proc/$helper/exe") == */velnora-connect-capture ]] || fail "the window's child is not the helper"
helper_caps=$(getpcaps "$helper" 2>&1)
note "getpcaps of the capture helper: $helper_caps"
[[ $helper_caps == "$helper: =" ]] || fail "the helper kept capabilities after opening the device: $helper_caps"
grep -q '^NoNewPrivs:[[:space:]]*1$' "/proc/$helper/status" || fail "the helper may still gain privileges"

# Killed without a chance to stop its capture: the helper goes too.
kill -KILL "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=
gone=
for _ in $(seq 300); do
    state=$(awk '/^State:/ {print $2}' "/proc/$helper/status" 2>/dev/null || true)
    if [[ -z $state || $state == Z ]]; then gone=1; break; fi
    sleep 0.01
done
[[ -n $gone ]] || fail "the capture helper outlived the window"
note "PASS"
