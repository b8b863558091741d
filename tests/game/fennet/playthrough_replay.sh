#!/usr/bin/env bash
# Replays the recorded Fennet play-through in the real program: the title, New
# game, every level, the win, back to the title and "Exit game". The program
# must end with status 0 and leave the save file that the recording left.
#   playthrough_replay.sh <fennet executable> <fixtures folder>
set -euo pipefail
fennet=${1:?the fennet executable}
fixtures=${2:?the fixtures folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
# Everything the program and its libraries keep goes to that home (Mesa finds
# its shader cache through the password entry, not HOME, unless told).
export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
  MESA_SHADER_CACHE_DIR="$work/home/.cache"
gunzip -c "$fixtures/playthrough.rec.gz" > "$work/playthrough.rec"
status=0
HOME="$work/home" ALSOFT_DRIVERS=null timeout 600 "$fennet" -playback "$work/playthrough.rec" \
  > "$work/output.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -20 "$work/output.txt"
  echo "the replay ended with status $status"
  exit 1
fi
save="$work/home/.config/Fennet/saves/fennsave.sav"
if ! cmp "$save" "$fixtures/playthrough.sav"; then
  od -A d -t x1 "$save" | head -3
  echo "the save file differs from the recorded one"
  exit 1
fi
# What scripts/play tells the player about the same save.
words=$("$(dirname "$0")/../../../scripts/fennet-save" "$save")
if [ "$words" != "reached the end: won, 999 seeds" ]; then
  echo "the save reads as: $words"
  exit 1
fi
echo "replayed to the end with status 0; save file $(sha256sum < "$save" | cut -c1-16) as recorded: $words"
