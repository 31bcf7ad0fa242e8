#!/usr/bin/env bash
# "ABRIR PCAP" on a desktop without a file dialog (neither zenity nor kdialog
# on the program's PATH): the path field appears, and a capture whose path is
# typed into it opens and is read to its end.
root=${VELNORA_SOURCE_DIR:?}
source "$root/tests/app/window_lib.sh" "$1"
source "$root/scripts/flow-window-lib.sh"

# The program alone runs with a PATH that holds no dialog; the test's tools keep theirs.
real_program=$program
program=$work/without-dialogs
printf '#!/bin/sh\nexec /usr/bin/env PATH=/nonexistent "%s" "$@"\n' "$real_program" >"$program"
chmod 755 "$program"
file_dialog=none

setup_namespace
start_xvfb
write_settings
python3 "$root/scripts/flow-make-capture.py" --calls 5 --packets 300 --profile mixed --out "$work/calls.pcap"
chmod 644 "$work/calls.pcap"
start_program
expect_screen 01-locked locked
type_password
expect_screen 02-unlocked unlocked
click "${flow_tab[@]}"
open_capture "$work/calls.pcap"
# "Arquivo lido": the status line in green once the file is read.
read_line=0
for _ in $(seq 40); do
    screenshot 03-file-read
    read_line=$(pixels 03-file-read 51 255 51 "$win_x" $((win_y + 60)) $((win_x + 1280)) $((win_y + 120)) 20)
    ((read_line > 50)) && break
    sleep 0.5
done
((read_line > 50)) || fail "03-file-read: no \"Arquivo lido\" line after the path was typed into the field"
note "the file was read ($read_line pixels of its status line)"

x xdotool windowfocus --sync "$window"
x xdotool key ctrl+q
wait_exit 3
note "PASS"
