#!/usr/bin/env bash
# The demonstration's capturing process (area_frames.py) on a display of the
# test's own: it captures nothing until told what, then writes the area as
# the screen shows it, first at once and then at each change of the watched
# part, in order and never half written; a still screen writes nothing new.
source "$(dirname "$0")/../shell/lib.sh"

frames=$work/frames
mkdir "$frames"
mkfifo "$work/ask"
exec {ask}<>"$work/ask"
/usr/bin/python3 "$(dirname "$0")/area_frames.py" "$frames" <"$work/ask" & children+=($!)

# Told nothing yet, it has written nothing: the test's display is up, and the
# process has had its start to capture.
xsetroot -solid 'rgb:20/40/60'
frame() { printf '%s/%06d.png' "$frames" "$1"; }
# The colour at X,Y of FILE as "R,G,B" (0-255).
colour_at() { convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:; }
[ -z "$(ls "$frames")" ] || fail "captures before the area was asked for: $(ls "$frames")"

echo "120x80+200+100 40x30+10+10" >&"$ask"
shows() { [ -f "$(frame "$1")" ] && [ "$(colour_at "$(frame "$1")" 20 20)" = "$2" ]; }
within 60 shows 1 32,64,96 || fail "the first capture did not show the screen"
[ "$(identify -format '%wx%h' "$(frame 1)")" = 120x80 ] || fail "the capture is not the area: $(identify "$(frame 1)")"

# Each change of the watched part is a new capture, in order, and each
# capture differs from the one before in that part.
n=1
for colour in 'rgb:ff/00/00 255,0,0' 'rgb:00/00/ff 0,0,255' 'rgb:ff/ff/ff 255,255,255'; do
  read -r name expected <<<"$colour"
  xsetroot -solid "$name"
  next_shows() { [ -f "$(frame $((n + 1)))" ] && shows $((n + 1)) "$expected"; }
  within 60 next_shows || fail "no capture $((n + 1)) in $expected after capture $n: $(ls "$frames")"
  n=$((n + 1))
done
[ -z "$(ls "$frames" | grep -v '^[0-9]\{6\}\.png$')" ] || fail "half written captures are seen: $(ls "$frames")"
[ ! -f "$(frame $((n + 1)))" ] || fail "a still screen wrote capture $((n + 1))"
echo PASS
