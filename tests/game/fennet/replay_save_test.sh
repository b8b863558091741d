#!/usr/bin/env bash
# The recorded play-through replayed in a window as scripts/play does it
# (`scripts/play -playback tests/game/fennet/fixtures/playthrough.rec.gz`) by a
# player who has a won save: the replay keeps to a save area of its own, so no
# "Resume game" sends it off course; it runs to the title's Exit with status 0,
# says how far it got, and the player's save is left as it was.
#   replay_save_test.sh <scripts folder> <build folder> <fixtures folder>
set -euo pipefail
scripts=${1:?the scripts folder}
build=${2:?the build folder}
fixtures=${3:?the fixtures folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
player="$work/player"
mkdir -p "$player/.config/Fennet/saves" "$work/start"
cp "$fixtures/playthrough.sav" "$player/.config/Fennet/saves/fennsave.sav"
cp "$fixtures/playthrough.rec.gz" "$work/start/"
status=0
(cd "$work/start" && HOME="$player" XDG_CACHE_HOME="$player/.cache" MESA_SHADER_CACHE_DIR="$player/.cache" \
  ALSOFT_DRIVERS=null timeout 300 "$scripts/fennet-run" "$build" -playback playthrough.rec.gz) \
  > "$work/output.txt" 2>&1 || status=$?
failed=0
if [ "$status" -ne 0 ]; then
  echo "the replay ended with status $status"
  failed=1
fi
if ! cmp "$player/.config/Fennet/saves/fennsave.sav" "$fixtures/playthrough.sav"; then
  echo "the player's save was changed"
  failed=1
fi
if ! grep -q '^The replay reached the end: won, 999 seeds\.$' "$work/output.txt"; then
  echo "the replay did not say it reached the end"
  failed=1
fi
if [ "$failed" -ne 0 ]; then tail -20 "$work/output.txt"; fi
exit "$failed"
