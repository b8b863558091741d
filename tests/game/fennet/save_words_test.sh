#!/usr/bin/env bash
# scripts/fennet-save on save files made from the recorded play-through's: the
# words it prints for each, or its refusal.
#   save_words_test.sh <scripts folder> <fixtures folder>
set -euo pipefail
words=${1:?the scripts folder}/fennet-save
won=${2:?the fixtures folder}/playthrough.sav
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the won save with the bytes from offset 1 to 6 (room, seeds, win
# flag) replaced.
with_header() {
  { head -c 1 "$won"; printf "$1"; tail -c +8 "$won"; } > "$work/save"
}

failed=0
check() {
  local expected=$1 got
  got=$("$words" "$work/save" 2>&1) || got="refused: $got"
  if [ "$got" != "$expected" ]; then
    echo "expected: $expected"
    echo "     got: $got"
    failed=1
  fi
}

cp "$won" "$work/save"
check "reached the end: won, 999 seeds"
with_header '\004\014\000\000\000\000'
check "stopped in level 3, saved at its start with 12 seeds: not won"
with_header '\002\000\001\000\000\000'
check "stopped in level 1, saved at its start with 256 seeds: not won"
printf '\001\006' > "$work/save"
check "refused: $work/save is no save file of this Fennet"
{ printf '\000'; tail -c +2 "$won"; } > "$work/save"
check "refused: $work/save is no save file of this Fennet"
exit "$failed"
