#!/usr/bin/env bash
# The hardware device at 640 x 480 x 16 full screen on a 1280 x 720 screen:
# the frame is drawn to the window through GL, scaled to the screen's
# height with black bars at the sides, and a key still ends the saver.
source "$(dirname "$0")/lib.sh"
export PLONKADE_GL=on
start_xvfb

# The saved settings with "640 x 480" on (the record's first field).
mkdir -p "$(dirname "$PLONKADE_HIVE")"
cat > "$PLONKADE_HIVE" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Control Panel\Desktop\ScreenSaver.Quib]
"Options"=hex:01,00,00,00,01,00,00,00,00,00,80,3f,7b,00,00,00,01,00,00,00
REG

start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_window 15 "Screen Saver"
shot_until 30 court -root -- --size 1280x720 --nonblack 160,0,1120,720 --min-fraction 0.1
expect_device saver
# The picture is 960 x 720 in the middle; nothing outside it.
check court --nonblack 0,0,160,720 --max-fraction 0
check court --nonblack 1120,0,1280,720 --max-fraction 0
# The whole picture is there, not a part of it magnified: the floor's near
# edge is above the bottom, where only a falling ball may show.
check court --nonblack 160,680,1120,720 --max-fraction 0.1

xdotool key a
wait_until 5 bash -c "! kill -0 $saver_pid 2>/dev/null" || fail "a key press did not end the saver"
